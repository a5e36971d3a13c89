#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace backend {

// What the AI proxy accepted, kept in memory for the person running the
// backend (and the tests) to read back. Bounded: a number of entries per user
// and a number of bytes for everybody, the oldest going first. Entries are
// filed under a key of the user (compared in any case); the server uses the
// account's id, which stays the same when the address changes.
class ProxyRequestLog {
public:
    static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;
    static constexpr std::size_t kMaxPerUser = 100;

    explicit ProxyRequestLog(std::size_t maxBytes = kMaxBytes, std::size_t maxPerUser = kMaxPerUser);

    // `receivedAt` is the RFC 3339 time; `body` the accepted request;
    // `arrivedSteadyNs`, when given, the moment the request had arrived on
    // this machine's monotonic clock ("received_steady_ns"), which other
    // local processes can compare with their own.
    void record(const std::string &user, const std::string &receivedAt, const nlohmann::json &body,
                std::optional<std::int64_t> arrivedSteadyNs = std::nullopt);
    // The user's entries, oldest first, each one JSON object
    // {"received_at","body"[,"received_steady_ns"]} as text. Shared with the log: a reader holds no
    // copy of its own, and an entry dropped meanwhile lives until it is sent.
    std::vector<std::shared_ptr<const std::string>> entries(const std::string &user) const;
    void forget(const std::string &user);

    std::size_t bytes() const;
    std::size_t size() const;

    // The stored form of a request body: its text (and other single-value)
    // fields as they came, a screenshot as "screenshot_bytes" and
    // "screenshot_sha256" of its decoded bytes; nested values are left out.
    static nlohmann::json storedBody(const nlohmann::json &body);

private:
    struct Entry {
        std::uint64_t sequence;
        std::shared_ptr<const std::string> text;
    };
    void dropOldest();
    void compactOrder();

    const std::size_t m_maxBytes;
    const std::size_t m_maxPerUser;
    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<Entry>> m_byUser;
    // Every entry in the order it came; ones already dropped for their user's
    // limit are skipped when they reach the front.
    std::deque<std::pair<std::uint64_t, std::string>> m_order;
    std::uint64_t m_next = 0;
    std::size_t m_bytes = 0;
    std::size_t m_count = 0;
};

} // namespace backend
