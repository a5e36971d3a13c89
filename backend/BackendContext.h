#pragma once

#include "Store.h"

#include <nlohmann/json.hpp>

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

    static std::int64_t now();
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
    void deleteUser(const std::string &userId);

    // A new session for the user; the reply body of every successful sign-in.
    nlohmann::json newSession(const std::string &userId);
    // Access token and a fresh refresh token for an existing session; with
    // `refreshToken` given, that existing token instead of a fresh one.
    nlohmann::json sessionReply(const std::string &userId, const std::string &sessionId,
                                const std::string &refreshToken = {});

    BearerFailure authenticate(const httplib::Request &req, Caller &caller);

    void sendMail(const std::string &to, const std::string &subject, const std::string &code,
                  const std::string &link);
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

    // What the AI proxy received, kept in memory for tests to read back.
    void recordProxyRequest(const std::string &email, const nlohmann::json &body);
    nlohmann::json proxyRequests(const std::string &email);

private:
    void loadOrCreateKeys();

    BackendOptions m_options;
    std::unique_ptr<Store> m_store;
    std::string m_publishableKey;
    std::string m_jwtSecret;
    std::string m_adminKey;
    int m_port = 0;
    std::mutex m_proxyMutex;
    std::map<std::string, std::deque<nlohmann::json>> m_proxyRequests;
};

} // namespace backend
