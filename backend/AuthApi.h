#pragma once

#include "BackendContext.h"
#include "Routes.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace backend {

// The auth server under /auth/v1, and the local consent page that stands in
// for the Google sign-in provider.
class AuthApi {
public:
    explicit AuthApi(BackendContext &context);
    void install(Routes &routes);

    // Checks the bearer of a /auth/v1 user call and answers its failure.
    bool requireUser(const httplib::Request &req, httplib::Response &res, Caller &caller);

    // The proof a password change, an address change and an account deletion
    // ask of the caller: a sign-in of the last 10 minutes, or the code mailed
    // by GET /auth/v1/reauthenticate (`nonce`, used up when it is right; a few
    // wrong ones void it). Otherwise false with the status, error code and
    // message to answer.
    bool reauthenticated(const Caller &caller, const nlohmann::json &user, const std::string &nonce, int &status,
                         std::string &code, std::string &message);

private:
    struct PendingConsent {
        std::string redirectTo;
        std::string challenge; // "s256:…" or "plain:…", empty for the implicit flow
        std::int64_t createdAt = 0;
        // "google" or "apple" when the page hands out an id token instead.
        std::string idTokenProvider;
        // Once an address is chosen: the code mailed to it, which the page
        // asks for before it signs anybody in.
        std::string email;
        std::string code;
    };
    // The consent page's limits are the address's, whichever sign-in names
    // it: one code a minute, the newest the only one that works, and a wait
    // after a few wrong codes.
    struct ConsentAddress {
        std::int64_t lastMailAt = 0;
        std::string liveState; // the pending sign-in holding the address's code
        std::deque<std::int64_t> wrongCodeTimes; // within the last window
    };

    void signUp(const httplib::Request &req, httplib::Response &res);
    void token(const httplib::Request &req, httplib::Response &res);
    void passwordGrant(const httplib::Request &req, httplib::Response &res, const nlohmann::json &body);
    void refreshGrant(const httplib::Request &req, httplib::Response &res, const nlohmann::json &body);
    void pkceGrant(const httplib::Request &req, httplib::Response &res, const nlohmann::json &body);
    void idTokenGrant(const httplib::Request &req, httplib::Response &res, const nlohmann::json &body);
    void verifyPost(const httplib::Request &req, httplib::Response &res);
    enum class Spent { Confirmed, HalfOfAddressChange, AddressTaken, Gone };
    // Uses up a live one-time code (its row): confirms the address, ends the
    // sessions from before a recovery, and changes the address once both
    // codes of a change are in. Gone when another request used it first.
    Spent spendToken(const nlohmann::json &row);
    void verifyGet(const httplib::Request &req, httplib::Response &res);
    void resend(const httplib::Request &req, httplib::Response &res);
    void recover(const httplib::Request &req, httplib::Response &res);
    void getUser(const httplib::Request &req, httplib::Response &res);
    void putUser(const httplib::Request &req, httplib::Response &res);
    // Mails the signed-in user a code that allows one password change.
    void reauthenticate(const httplib::Request &req, httplib::Response &res);
    void logout(const httplib::Request &req, httplib::Response &res);
    void authorize(const httplib::Request &req, httplib::Response &res);
    void idTokenStart(const httplib::Request &req, httplib::Response &res);
    void consentPage(const httplib::Request &req, httplib::Response &res);
    void consentSubmit(const httplib::Request &req, httplib::Response &res);
    // The sign-in the consent page ends in, once the address is proven.
    void finishConsent(httplib::Response &res, const PendingConsent &pending);

    // Mails a one-time code and link of the given type; replaces older ones.
    void mailToken(const nlohmann::json &user, const std::string &type, const std::string &to,
                   const std::string &redirectTo, const std::string &challenge);
    // The stored challenge form of a request's code_challenge, or an error text.
    static bool readChallenge(const nlohmann::json &body, std::string &challenge, std::string &error);
    // Where a confirmed sign-in goes at the end of a browser flow.
    std::string finishBrowserFlow(const std::string &userId, const std::string &redirectTo,
                                  const std::string &challenge, const std::string &type);
    bool parseJson(const httplib::Request &req, httplib::Response &res, nlohmann::json &body);
    // Keeps a consent page's pending sign-in and gives its state value.
    std::string addConsent(const PendingConsent &pending);
    // Seconds until the address may try a consent code again; 0 when it may
    // now. Called with m_consentMutex held.
    std::int64_t consentLockedFor(ConsentAddress &address, std::int64_t now) const;
    std::string idTokenIssuer() const;
    static std::string idTokenAudience(const std::string &provider);

    BackendContext &m_context;
    std::mutex m_consentMutex;
    std::map<std::string, PendingConsent> m_consents;
    std::map<std::string, ConsentAddress> m_consentAddresses;
    // Nonces of the id tokens the consent page issued, each usable once,
    // with the time (unix seconds) they lapse.
    std::map<std::string, std::int64_t> m_issuedNonces;
};

} // namespace backend
