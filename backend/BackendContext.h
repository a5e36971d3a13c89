#pragma once

#include "Clock.h"
#include "DataFolder.h"
#include "ProxyRequestLog.h"
#include "Store.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
struct Request;
}

namespace backend {

struct BackendOptions {
    int port = 54421; // 0 picks a free port
    std::filesystem::path dataDir;
    std::string llmUrl;
    std::string llmModel;
    // "local-fail:CODE" in an AI proxy intent fakes that failure; for tests only.
    bool testFailureForms = false;
    // With a manual clock (--test-clock) time stands still until a test moves
    // it (POST /_local/clock); without one the server runs on the system's.
    std::shared_ptr<ManualClock> testClock;
};

// Who a verified bearer token belongs to.
struct Caller {
    std::string userId;
    std::string email;
    std::string sessionId;
};

enum class BearerFailure { None, Missing, Malformed, Expired, NoSession };

struct QuotaState {
    std::int64_t used = 0;
    std::int64_t limit = 0;
    std::int64_t resetAt = 0; // unix seconds: next Monday 00:00 UTC
    bool pro = false;
    bool allowed() const { return used < limit; }
};

// State shared by every route: options, keys, the store and the small
// account helpers that several APIs need.
class BackendContext {
public:
    static constexpr std::int64_t kAccessTokenLifetime = 3600;
    static constexpr std::int64_t kFreeWeeklyWords = 2000;
    static constexpr std::int64_t kProWeeklyWords = 100000;
    static constexpr std::int64_t kMailSpacing = 60;
    static constexpr std::int64_t kOneTimeTokenLifetime = 3600;
    static constexpr std::int64_t kFlowStateLifetime = 300;

    explicit BackendContext(BackendOptions options);

    const BackendOptions &options() const { return m_options; }
    Store &store() { return *m_store; }
    const std::string &publishableKey() const { return m_publishableKey; }
    const std::string &jwtSecret() const { return m_jwtSecret; }
    // The secret of the person running the backend, kept in the data folder
    // (mode 0600): the mailbox, the AI proxy's request log and the test
    // controls answer only to it.
    const std::string &adminKey() const { return m_adminKey; }
    static constexpr const char *kAdminKeyFile = "admin-key";
    // Whether the request carries "Authorization: Bearer <admin key>".
    bool isAdmin(const httplib::Request &req) const;

    // Called once the port is known: writes config.json.
    void setListeningPort(int port);
    int port() const { return m_port; }
    std::string baseUrl() const;
    std::string siteUrl() const { return baseUrl() + "/"; }

    const Clock &clock() const { return *m_clock; }
    // Unix seconds on the server's clock.
    std::int64_t now() const { return m_clock->unixSeconds(); }
    static std::string rfc3339(std::int64_t unixSeconds);
    static bool isLoopback(const std::string &address);

    // Accepted redirect targets: the application's callback and loopback pages.
    static bool isAllowedRedirect(const std::string &url);
    std::string redirectOrSite(const std::string &url) const;

    std::optional<nlohmann::json> userById(const std::string &id);
    std::optional<nlohmann::json> userByEmail(const std::string &email);
    nlohmann::json userJson(const nlohmann::json &row) const;
    // Creates the user and the rows a new account starts with.
    nlohmann::json createUser(const std::string &email, const std::string &passwordHash,
                              const nlohmann::json &metadata, bool confirmed, const std::string &provider);
    // Removes the account and everything kept for it, under whichever
    // address it was filed, and overwrites what the files held of it.
    void deleteUser(const std::string &userId);
    // The profile name a user's metadata gives ("name", else "full_name"),
    // trimmed and kept short; null when it gives none.
    static Store::Value profileName(const nlohmann::json &metadata);

    // A new session for the user; the reply body of every successful sign-in.
    nlohmann::json newSession(const std::string &userId);
    // Access token and a fresh refresh token for an existing session; with
    // `refreshToken` given, that existing token instead of a fresh one.
    nlohmann::json sessionReply(const std::string &userId, const std::string &sessionId,
                                const std::string &refreshToken = {});

    BearerFailure authenticate(const httplib::Request &req, Caller &caller);

    // Puts a mail in the address's mailbox, filed under `userId` (when empty,
    // the account that has the address, if any). The mailbox keeps the last
    // kMailboxSize mails of each address.
    void sendMail(const std::string &to, const std::string &subject, const std::string &code,
                  const std::string &link, const std::string &userId = {});
    static constexpr int kMailboxSize = 50;
    // Seconds until another mail of this type ("signup", "recovery",
    // "email_change") may go to the address; 0 when it may now.
    std::int64_t mailWait(const std::string &to, const std::string &type);
    static std::string mailSubject(const std::string &type);

    QuotaState quota(const std::string &userId);
    // Counts the words when the quota still allows a request, in one
    // transaction with the check; false (and nothing counted) when it does not.
    // `state` is the quota as checked.
    bool chargeWords(const std::string &userId, std::int64_t words, QuotaState &state);
    static std::int64_t weekStart(std::int64_t unixSeconds);

    // What the AI proxy accepted, kept in memory (bounded) for the person
    // running the backend and the tests to read back.
    void recordProxyRequest(const std::string &userId, const nlohmann::json &body,
                            std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now());
    const ProxyRequestLog &proxyLog() const { return m_proxyLog; }

    // Test failures (--test-failure-forms): the next request of the user
    // with this address to this path gets this status instead of its answer.
    void failNext(const std::string &email, const std::string &path, int status);
    bool hasPendingFailures() const;
    std::optional<int> takeFailure(const std::string &email, const std::string &path);

private:
    void loadOrCreateKeys();

    BackendOptions m_options;
    std::shared_ptr<const Clock> m_clock;
    // Held open while the backend runs; the store goes first.
    std::unique_ptr<DataFolder> m_dataFolder;
    std::unique_ptr<Store> m_store;
    std::string m_publishableKey;
    std::string m_jwtSecret;
    std::string m_adminKey;
    int m_port = 0;
    ProxyRequestLog m_proxyLog;
    mutable std::mutex m_failuresMutex;
    std::map<std::pair<std::string, std::string>, int> m_failures; // (address, path) -> status
};

} // namespace backend
