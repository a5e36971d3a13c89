/*
 * Holds the state every route shares and the account, session, mail and quota helpers built on it.
 * Construction opens the data folder, loads or makes the JWT secret, admin key and publishable key
 * from it, then opens the store file backend.sqlite3 inside it. setListeningPort has to run once
 * the port is known, since baseUrl, config.json, token issuers and the site fallback all use the
 * port. Sessions hand out access tokens signed with the JWT secret and refresh tokens whose hashes
 * are stored; authenticate later checks both against the sessions table. Test failures sit in a
 * map guarded by a mutex, and the proxy log is kept in memory.
 */
#include "BackendContext.h"

#include "Crypto.h"
#include "DataFolder.h"
#include "Jwt.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <strings.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace backend {

namespace {

// True when text begins with prefix; compare clamps to text's length, so a shorter text gives
// false instead of throwing.
bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A secret kept in a file of the data folder: read when it is there and long
// enough, made and written (0600) otherwise. An existing file is made private
// again in case an earlier copy loosened it.
std::string privateSecret(const DataFolder &folder, const std::string &name, std::size_t minimumLength,
                          const std::function<std::string()> &make)
{
    // An absent file (empty optional) reads as an empty string, shorter than the minimum, so a new
    // secret is made.
    std::string secret = folder.read(name).value_or(std::string());
    folder.makePrivate(name);
    if (secret.size() < minimumLength) {
        secret = make();
        folder.write(name, secret);
    }
    return secret;
}

} // namespace

BackendContext::BackendContext(BackendOptions options)
    : m_options(std::move(options))
    , m_clock(m_options.testClock ? std::shared_ptr<const Clock>(m_options.testClock) : std::make_shared<SystemClock>())
{
    // Refused unless it is the user's alone and nobody else can swap it;
    // then made private (0700) and held open: the keys are read and written
    // through it, and the database is opened where it is.
    m_dataFolder = std::make_unique<DataFolder>(m_options.dataDir);
    // Needs m_dataFolder set, hence after it; the store comes last, at backend.sqlite3 inside the
    // folder's resolved path.
    loadOrCreateKeys();
    m_store = std::make_unique<Store>(m_dataFolder->resolved() / "backend.sqlite3");
}

void BackendContext::loadOrCreateKeys()
{
    // 48 random bytes give 64 base64url characters, above the 32-character minimum, so a made key
    // passes the length check on the next start.
    auto randomKey = [] { return crypto::base64UrlEncode(crypto::randomBytes(48)); };
    m_jwtSecret = privateSecret(*m_dataFolder, "jwt-secret", 32, randomKey);
    m_adminKey = privateSecret(*m_dataFolder, kAdminKeyFile, 32, randomKey);
    if (const auto text = m_dataFolder->read("config.json")) {
        // Parsed without exceptions: malformed JSON yields a discarded value that is not an
        // object, leaving the key empty.
        const auto config = nlohmann::json::parse(*text, nullptr, false);
        if (config.is_object() && config.contains("publishable_key") && config["publishable_key"].is_string())
            m_publishableKey = config["publishable_key"].get<std::string>();
    }
    // Any key not starting with sb_publishable_, an empty one included, is replaced by that prefix
    // and 31 random alphanumerics; the new key reaches config.json only when setListeningPort
    // writes it.
    if (m_publishableKey.rfind("sb_publishable_", 0) != 0)
        m_publishableKey = "sb_publishable_" + crypto::randomAlnum(31);
}

void BackendContext::setListeningPort(int port)
{
    // Stored before baseUrl is called, since the written url is built from m_port; an earlier
    // config.json is replaced by one holding just the url and the publishable key.
    m_port = port;
    const nlohmann::json config = {{"url", baseUrl()}, {"publishable_key", m_publishableKey}};
    m_dataFolder->write("config.json", config.dump(2) + "\n");
}

std::string BackendContext::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string BackendContext::rfc3339(std::int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // Converted in UTC, so 0 gives 1970-01-01T00:00:00Z; the 20-character result fits the 32-byte
    // buffer.
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

bool BackendContext::isAdmin(const httplib::Request &req) const
{
    const std::string header = req.get_header_value("Authorization");
    // Exactly one Authorization header is accepted and the scheme matches case-insensitively, so
    // bearer or BEARER pass while a repeated header fails.
    if (req.get_header_value_count("Authorization") != 1 || header.size() < 7
        || strncasecmp(header.c_str(), "Bearer ", 7) != 0)
        return false;
    // Everything after the scheme and its single space is compared to the admin key in constant
    // time; an extra leading space makes it differ.
    return crypto::constantTimeEquals(header.substr(7), m_adminKey);
}

bool BackendContext::isLoopback(const std::string &address)
{
    // Matches IPv4 127.x, IPv6 ::1 and IPv4-mapped loopback written as ::ffff:127.x, by text
    // alone.
    return startsWith(address, "127.") || address == "::1" || startsWith(address, "::ffff:127.");
}

bool BackendContext::isAllowedRedirect(const std::string &url)
{
    const std::string app = "io.solvane.app://auth-callback";
    // After the callback prefix only an end, a path, a query or a fragment may follow, so a URL
    // that merely extends the callback's host part is refused.
    if (startsWith(url, app)) {
        const std::string rest = url.substr(app.size());
        return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
    }
    std::string rest;
    if (startsWith(url, "http://"))
        rest = url.substr(7);
    else if (startsWith(url, "https://"))
        rest = url.substr(8);
    else
        return false;
    // The authority runs to the first /, ? or #; an empty authority, or one holding @ (user info),
    // is refused.
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string::npos || authority.empty())
        return false;
    std::string host = authority;
    // A bracketed IPv6 host must close and be followed by nothing or a port; the brackets stay in
    // host, so only [::1] matches below.
    if (host[0] == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos)
            return false;
        const std::string after = host.substr(close + 1);
        if (!after.empty() && after[0] != ':')
            return false;
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host == "localhost" || host == "[::1]")
        return true;
    // 127.0.0.0/8 written as four decimal parts.
    if (!startsWith(host, "127."))
        return false;
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        const auto dot = host.find('.', start);
        const std::string part = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos
            || std::stoi(part) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts == 4;
}

std::string BackendContext::redirectOrSite(const std::string &url) const
{
    // Refused targets fall back to the site root, baseUrl plus a slash.
    return isAllowedRedirect(url) ? url : siteUrl();
}

std::optional<nlohmann::json> BackendContext::userById(const std::string &id)
{
    auto rows = m_store->query("SELECT * FROM users WHERE id = ?", {id});
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

std::optional<nlohmann::json> BackendContext::userByEmail(const std::string &email)
{
    auto rows = m_store->query("SELECT * FROM users WHERE email = ?", {email});
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

nlohmann::json BackendContext::userJson(const nlohmann::json &row) const
{
    // Integer unix-second columns become RFC 3339 text; null or any other value becomes JSON null.
    auto time = [](const nlohmann::json &v) -> nlohmann::json {
        return v.is_number_integer() ? nlohmann::json(rfc3339(v.get<std::int64_t>())) : nlohmann::json(nullptr);
    };
    const std::string id = row["id"];
    const std::string email = row["email"];
    // providers and user_metadata are stored as JSON text; unparsable or wrongly shaped text falls
    // back to ["email"] and an empty object.
    auto providers = nlohmann::json::parse(row["providers"].get<std::string>(), nullptr, false);
    if (!providers.is_array())
        providers = nlohmann::json::array({"email"});
    auto metadata = nlohmann::json::parse(row["user_metadata"].get<std::string>(), nullptr, false);
    if (!metadata.is_object())
        metadata = nlohmann::json::object();

    nlohmann::json identities = nlohmann::json::array();
    // One identity per provider, each reusing the user id as its identity id; email_verified is
    // true exactly when email_confirmed_at holds a number.
    for (const auto &provider : providers) {
        identities.push_back({
            {"identity_id", id},
            {"id", id},
            {"user_id", id},
            {"identity_data", {{"email", email}, {"sub", id}, {"email_verified", row["email_confirmed_at"].is_number()}}},
            {"provider", provider},
            {"email", email},
            {"created_at", time(row["created_at"])},
            {"updated_at", time(row["updated_at"])},
            {"last_sign_in_at", time(row["last_sign_in_at"])},
        });
    }
    // The first provider names the account's provider, email when the list is empty; phone is
    // always empty and the user never anonymous.
    nlohmann::json user = {
        {"id", id},
        {"aud", "authenticated"},
        {"role", "authenticated"},
        {"email", email},
        {"phone", ""},
        {"app_metadata", {{"provider", providers.empty() ? "email" : providers[0]}, {"providers", providers}}},
        {"user_metadata", metadata},
        {"identities", identities},
        {"created_at", time(row["created_at"])},
        {"updated_at", time(row["updated_at"])},
        {"is_anonymous", false},
    };
    // Optional timestamps and new_email appear only when set, not as nulls; a confirmed email sets
    // both email_confirmed_at and confirmed_at.
    if (row["email_confirmed_at"].is_number()) {
        user["email_confirmed_at"] = time(row["email_confirmed_at"]);
        user["confirmed_at"] = time(row["email_confirmed_at"]);
    }
    if (row["confirmation_sent_at"].is_number())
        user["confirmation_sent_at"] = time(row["confirmation_sent_at"]);
    if (row["recovery_sent_at"].is_number())
        user["recovery_sent_at"] = time(row["recovery_sent_at"]);
    if (row["last_sign_in_at"].is_number())
        user["last_sign_in_at"] = time(row["last_sign_in_at"]);
    if (row["new_email"].is_string())
        user["new_email"] = row["new_email"];
    return user;
}

nlohmann::json BackendContext::createUser(const std::string &email, const std::string &passwordHash,
                                          const nlohmann::json &metadata, bool confirmed, const std::string &provider)
{
    // The id and one timestamp are taken before the transaction, so created_at, updated_at and
    // email_confirmed_at all share the value t.
    const std::string id = crypto::uuid();
    const std::int64_t t = now();
    m_store->transaction([&] {
        // An empty password hash is stored as NULL, an unconfirmed account leaves
        // email_confirmed_at NULL, and metadata that is not an object is stored as {}.
        m_store->exec("INSERT INTO users (id, email, password_hash, email_confirmed_at, providers, user_metadata, "
                      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                      {id, email, passwordHash.empty() ? Store::Value(nullptr) : Store::Value(passwordHash),
                       confirmed ? Store::Value(t) : Store::Value(nullptr),
                       nlohmann::json::array({provider}).dump(),
                       metadata.is_object() ? metadata.dump() : std::string("{}"), t, t});
        // The rows the hosted database's sign-up trigger creates; the name
        // given at sign-up starts the profile.
        m_store->exec("INSERT INTO profiles (id, name) VALUES (?, ?)", {id, profileName(metadata)});
        m_store->exec("INSERT INTO writing_prefs (user_id) VALUES (?)", {id});
    });
    // Read back from the store so the reply shows the row as stored, columns the insert left out
    // included.
    return *userById(id);
}

Store::Value BackendContext::profileName(const nlohmann::json &metadata)
{
    // name is tried before full_name; a key that is absent, not a string or only whitespace moves
    // on to the next.
    for (const char *key : {"name", "full_name"}) {
        if (!metadata.is_object() || !metadata.contains(key) || !metadata[key].is_string())
            continue;
        std::string name = metadata[key].get<std::string>();
        const auto first = name.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            continue;
        name = name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
        // A name, not a document: cut at a character boundary.
        if (name.size() > 200) {
            std::size_t cut = 200;
            // Steps back over UTF-8 continuation bytes (10xxxxxx) at the cut, so a multi-byte
            // character straddling byte 200 is dropped whole: 199 ASCII bytes followed by a
            // two-byte character keep 199 bytes.
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
                --cut;
            name.resize(cut);
        }
        return name;
    }
    return nullptr;
}

void BackendContext::deleteUser(const std::string &userId)
{
    m_store->transaction([&] {
        // Looked up inside the transaction, so the address matched is the one stored when the
        // deletion runs.
        const auto user = userById(userId);
        if (user) {
            const std::string email = (*user)["email"];
            // Mail and failure records under the current address, and every
            // one filed under the account: mail to earlier and pending
            // addresses, failures of an address it had before.
            m_store->exec("DELETE FROM mailbox WHERE user_id = ? OR to_address = ?", {userId, email});
            m_store->exec("DELETE FROM sign_in_failures WHERE user_id = ? OR email = ?", {userId, email});
            m_store->exec("DELETE FROM verify_failures WHERE user_id = ? OR email = ?", {userId, email});
        }
        // Runs even when no user row exists, in which case it deletes nothing.
        m_store->exec("DELETE FROM users WHERE id = ?", {userId});
    });
    // The checkpoint and the in-memory proxy log cleanup come after the transaction has committed.
    m_store->checkpoint();
    m_proxyLog.forget(userId);
}

nlohmann::json BackendContext::newSession(const std::string &userId)
{
    const std::string sessionId = crypto::uuid();
    // The session row comes before the reply, since sessionReply ties its refresh token to this
    // session id; these writes are not wrapped in one transaction.
    m_store->exec("INSERT INTO sessions (id, user_id, created_at) VALUES (?, ?, ?)", {sessionId, userId, now()});
    m_store->exec("UPDATE users SET last_sign_in_at = ? WHERE id = ?", {now(), userId});
    return sessionReply(userId, sessionId);
}

nlohmann::json BackendContext::sessionReply(const std::string &userId, const std::string &sessionId,
                                            const std::string &existingRefreshToken)
{
    // A missing user throws rather than yielding a token whose sub names no account.
    const auto user = userById(userId);
    if (!user)
        throw std::runtime_error("session for a missing user");
    const std::int64_t issued = now();
    // Issued at 1000, an access token expires at 4600 with the 3600-second lifetime.
    const std::int64_t expires = issued + kAccessTokenLifetime;
    const nlohmann::json claims = {
        {"iss", baseUrl() + "/auth/v1"},
        {"sub", userId},
        {"aud", "authenticated"},
        {"exp", expires},
        {"iat", issued},
        {"email", (*user)["email"]},
        {"phone", ""},
        {"role", "authenticated"},
        {"aal", "aal1"},
        {"session_id", sessionId},
        {"is_anonymous", false},
    };
    std::string refreshToken = existingRefreshToken;
    // A fresh refresh token is 40 random alphanumerics and only its SHA-256 in hex is stored, so
    // the plain token exists only in this reply; a given token is returned as is and inserts no
    // row.
    if (refreshToken.empty()) {
        refreshToken = crypto::randomAlnum(40);
        m_store->exec("INSERT INTO refresh_tokens (token_hash, session_id, created_at) VALUES (?, ?, ?)",
                      {crypto::hex(crypto::sha256(refreshToken)), sessionId, issued});
    }
    return {
        {"access_token", Jwt::sign(claims, m_jwtSecret)},
        {"token_type", "bearer"},
        {"expires_in", kAccessTokenLifetime},
        {"expires_at", expires},
        {"refresh_token", refreshToken},
        {"user", userJson(*user)},
    };
}

BearerFailure BackendContext::authenticate(const httplib::Request &req, Caller &caller)
{
    const std::string header = req.get_header_value("Authorization");
    // Only "Bearer " or "bearer " is taken as the scheme; anything else counts as no token.
    if (header.size() < 7 || (header.compare(0, 7, "Bearer ") != 0 && header.compare(0, 7, "bearer ") != 0))
        return BearerFailure::Missing;
    const std::string token = header.substr(7);
    // The publishable key sent as a bearer token counts as no user at all.
    if (token.empty() || token == m_publishableKey)
        return BearerFailure::Missing;
    // Expiry is reported as its own failure; every other verification failure becomes Malformed.
    const auto verified = Jwt::verify(token, m_jwtSecret, now());
    if (verified.failure == Jwt::Failure::Expired)
        return BearerFailure::Expired;
    if (verified.failure != Jwt::Failure::None)
        return BearerFailure::Malformed;
    const auto &claims = verified.claims;
    if (!claims.contains("sub") || !claims["sub"].is_string() || !claims.contains("session_id")
        || !claims["session_id"].is_string() || claims.value("aud", std::string()) != "authenticated")
        return BearerFailure::Malformed;
    // A valid signature is not enough: the session must still exist and belong to sub, so deleting
    // the session or the user ends the token before its exp.
    const auto rows = m_store->query("SELECT s.id, u.email FROM sessions s JOIN users u ON u.id = s.user_id "
                                     "WHERE s.id = ? AND s.user_id = ?",
                                     {claims["session_id"].get<std::string>(), claims["sub"].get<std::string>()});
    if (rows.empty())
        return BearerFailure::NoSession;
    // caller is filled only on success; on any failure it is left as passed in.
    caller.userId = claims["sub"];
    caller.sessionId = claims["session_id"];
    caller.email = rows.front()["email"];
    return BearerFailure::None;
}

void BackendContext::sendMail(const std::string &to, const std::string &subject, const std::string &code,
                              const std::string &link, const std::string &userId)
{
    m_store->transaction([&] {
        // With no userId given, the mail is filed under the account holding the address, or under
        // NULL when none does.
        Store::Value owner = userId.empty() ? Store::Value(nullptr) : Store::Value(userId);
        if (userId.empty()) {
            const auto rows = m_store->query("SELECT id FROM users WHERE email = ?", {to});
            if (!rows.empty())
                owner = rows.front()["id"].get<std::string>();
        }
        // The trim below keeps the 50 newest rows by id for the address, so the 51st mail removes
        // the oldest.
        m_store->exec("INSERT INTO mailbox (to_address, subject, code, link, sent_at, user_id) VALUES (?, ?, ?, ?, ?, ?)",
                      {to, subject, code, link, now(), owner});
        // However often mail is asked for, an address's mailbox stays small.
        m_store->exec("DELETE FROM mailbox WHERE to_address = ? AND id NOT IN "
                      "(SELECT id FROM mailbox WHERE to_address = ? ORDER BY id DESC LIMIT ?)",
                      {to, to, std::int64_t(kMailboxSize)});
    });
}

std::string BackendContext::mailSubject(const std::string &type)
{
    // Any type other than recovery, email_change or reauthentication, signup included, gets the
    // signup subject.
    if (type == "recovery")
        return "Reset Your Password";
    if (type == "email_change")
        return "Confirm Email Change";
    if (type == "reauthentication")
        return "Confirm Reauthentication";
    return "Confirm Your Signup";
}

std::int64_t BackendContext::mailWait(const std::string &to, const std::string &type)
{
    // Spacing is tracked by address and subject, so types sharing a subject share the wait; with
    // no mail MAX gives a NULL last, and so 0.
    const auto rows = m_store->query("SELECT MAX(sent_at) AS last FROM mailbox WHERE to_address = ? AND subject = ?",
                                     {to, mailSubject(type)});
    if (rows.empty() || !rows.front()["last"].is_number_integer())
        return 0;
    const std::int64_t elapsed = now() - rows.front()["last"].get<std::int64_t>();
    // With 60 seconds of spacing, a mail sent 20 seconds ago gives a wait of 40.
    return elapsed >= kMailSpacing ? 0 : kMailSpacing - elapsed;
}

std::int64_t BackendContext::weekStart(std::int64_t unixSeconds)
{
    // Floor division into days, so negative times round toward earlier days: -1 gives day -1, not
    // 0.
    const std::int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
    // 1 January 1970 was a Thursday: three days after a Monday.
    const std::int64_t sinceMonday = ((days + 3) % 7 + 7) % 7;
    // Day 0, a Thursday, gives sinceMonday 3, so weekStart(0) is -259200, the Monday before; the
    // double modulo keeps negative days in 0..6.
    return (days - sinceMonday) * 86400;
}

QuotaState BackendContext::quota(const std::string &userId)
{
    QuotaState state;
    // A week without a usage row counts as 0 used.
    const std::int64_t week = weekStart(now());
    state.resetAt = week + 7 * 86400;
    const auto usage = m_store->query("SELECT words FROM usage WHERE user_id = ? AND week_start = ?", {userId, week});
    if (!usage.empty())
        state.used = usage.front()["words"].get<std::int64_t>();
    // Pro only while a pro subscription is active or trialing; any other status gets the free
    // limit of 2000 words a week.
    const auto plan = m_store->query("SELECT 1 FROM subscriptions WHERE user_id = ? AND plan_id = 'pro' "
                                     "AND status IN ('active', 'trialing')",
                                     {userId});
    state.pro = !plan.empty();
    state.limit = state.pro ? kProWeeklyWords : kFreeWeeklyWords;
    return state;
}

bool BackendContext::chargeWords(const std::string &userId, std::int64_t words, QuotaState &state)
{
    bool allowed = false;
    m_store->transaction([&] {
        // The quota is read in the same transaction as the increment. A request is allowed while
        // used is below limit before counting, so the last one may pass it: 1990 used plus 500
        // words gives 2490.
        state = quota(userId);
        allowed = state.allowed();
        // Zero or negative counts are allowed but write nothing.
        if (!allowed || words <= 0)
            return;
        // The upsert adds to the week's existing total or starts it.
        m_store->exec("INSERT INTO usage (user_id, week_start, words) VALUES (?, ?, ?) "
                      "ON CONFLICT (user_id, week_start) DO UPDATE SET words = words + excluded.words",
                      {userId, weekStart(now()), words});
    });
    return allowed;
}

void BackendContext::failNext(const std::string &email, const std::string &path, int status)
{
    std::string address = email;
    // Lowered byte by byte with tolower; takeFailure looks the address up exactly as passed, so a
    // match needs the same lowercase form.
    std::transform(address.begin(), address.end(), address.begin(), [](unsigned char c) { return std::tolower(c); });
    std::lock_guard lock(m_failuresMutex);
    m_failures[{address, path}] = status;
}

bool BackendContext::hasPendingFailures() const
{
    std::lock_guard lock(m_failuresMutex);
    return !m_failures.empty();
}

std::optional<int> BackendContext::takeFailure(const std::string &email, const std::string &path)
{
    std::lock_guard lock(m_failuresMutex);
    const auto it = m_failures.find({email, path});
    if (it == m_failures.end())
        return std::nullopt;
    const int status = it->second;
    // Removed on use, so each armed failure answers one request; arming the same address and path
    // again replaces its status.
    m_failures.erase(it);
    return status;
}

void BackendContext::recordProxyRequest(const std::string &userId, const nlohmann::json &body,
                                        std::chrono::steady_clock::time_point arrived)
{
    // The steady time goes in as nanoseconds since the steady clock's epoch, while the wall time
    // comes from the server clock, the manual one under tests.
    const auto steadyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(arrived.time_since_epoch()).count();
    m_proxyLog.record(userId, rfc3339(now()), body, std::int64_t(steadyNs));
}

} // namespace backend
