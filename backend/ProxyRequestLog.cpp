/*
 * Holds, in memory, a bounded record per user of accepted proxy requests, each reduced by
 * storedBody and serialized once into a shared string. record files entries under the lower-cased
 * user and appends a (sequence, user) pair to m_order, so the per-user limit trims a user's own
 * front while the byte limit trims globally from the front of m_order, skipping pairs whose entry
 * has already gone. One mutex guards all of this state.
 */
#include "ProxyRequestLog.h"

#include "Crypto.h"

#include <algorithm>
#include <cctype>

namespace backend {

namespace {

std::string lower(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative
    // values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

ProxyRequestLog::ProxyRequestLog(std::size_t maxBytes, std::size_t maxPerUser)
    : m_maxBytes(maxBytes)
    , m_maxPerUser(maxPerUser)
{
}

nlohmann::json ProxyRequestLog::storedBody(const nlohmann::json &body)
{
    nlohmann::json stored = nlohmann::json::object();
    if (!body.is_object())
        return stored;
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key() == "screenshot" && it.value().is_string()) {
            // A string that fails to decode counts as zero bytes, and its hash is then that of
            // empty input.
            const auto jpeg = crypto::base64Decode(it.value().get<std::string>());
            const std::string bytes = jpeg.value_or(std::string());
            stored["screenshot_bytes"] = bytes.size();
            stored["screenshot_sha256"] = crypto::hex(crypto::sha256(bytes));
        } else if (it.value().is_primitive()) {
            stored[it.key()] = it.value();
        }
    }
    return stored;
}

void ProxyRequestLog::record(const std::string &user, const std::string &receivedAt, const nlohmann::json &body,
                             std::optional<std::int64_t> arrivedSteadyNs)
{
    nlohmann::json entry = {{"received_at", receivedAt}, {"body", storedBody(body)}};
    if (arrivedSteadyNs)
        entry["received_steady_ns"] = *arrivedSteadyNs;
    auto text = std::make_shared<const std::string>(
        entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    const std::string key = lower(user);
    std::lock_guard lock(m_mutex);
    // An entry larger than the whole budget is discarded before it takes a sequence number or
    // changes any state.
    if (text->size() > m_maxBytes)
        return;
    auto &list = m_byUser[key];
    const std::uint64_t sequence = m_next++;
    m_bytes += text->size();
    ++m_count;
    list.push_back({sequence, std::move(text)});
    m_order.emplace_back(sequence, key);
    // Entries cut here stay behind in m_order as stale pairs; dropOldest and compactOrder
    // recognise them later by sequence.
    while (list.size() > m_maxPerUser) {
        m_bytes -= list.front().text->size();
        --m_count;
        list.pop_front();
    }
    while (m_bytes > m_maxBytes && !m_order.empty())
        dropOldest();
    // Stale pairs are purged only once they outnumber live entries by a margin, e.g. 10 live
    // entries allow up to 1044 pairs, which keeps the linear rebuild rare.
    if (m_order.size() > 2 * m_count + 1024)
        compactOrder();
}

void ProxyRequestLog::dropOldest()
{
    const auto [sequence, key] = m_order.front();
    m_order.pop_front();
    // Both m_order and each user's deque grow by sequence, so a live pair is its user's front once
    // it reaches the front of m_order; a forgotten user or a later front means the entry was
    // dropped.
    const auto it = m_byUser.find(key);
    if (it == m_byUser.end() || it->second.empty() || it->second.front().sequence != sequence)
        return; // already gone with its user's limit
    m_bytes -= it->second.front().text->size();
    --m_count;
    it->second.pop_front();
    if (it->second.empty())
        m_byUser.erase(it);
}

void ProxyRequestLog::compactOrder()
{
    std::deque<std::pair<std::uint64_t, std::string>> kept;
    for (auto &item : m_order) {
        const auto it = m_byUser.find(item.second);
        // A pair is live exactly when its sequence is at or after its user's front, because a
        // user's entries are only ever removed from the front or all at once.
        if (it != m_byUser.end() && !it->second.empty() && it->second.front().sequence <= item.first)
            kept.push_back(std::move(item));
    }
    m_order.swap(kept);
}

std::vector<std::shared_ptr<const std::string>> ProxyRequestLog::entries(const std::string &user) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<const std::string>> out;
    // Only the pointers are copied under the lock; an unknown user gives an empty vector.
    if (const auto it = m_byUser.find(lower(user)); it != m_byUser.end())
        for (const auto &entry : it->second)
            out.push_back(entry.text);
    return out;
}

void ProxyRequestLog::forget(const std::string &user)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_byUser.find(lower(user));
    if (it == m_byUser.end())
        return;
    // This user's pairs stay in m_order and are skipped or purged later.
    for (const auto &entry : it->second) {
        m_bytes -= entry.text->size();
        --m_count;
    }
    m_byUser.erase(it);
}

std::size_t ProxyRequestLog::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t ProxyRequestLog::size() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

} // namespace backend
