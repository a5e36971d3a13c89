#pragma once

#include "Account/AccountConfig.h"
#include "Account/AuthFailure.h"
#include "Account/SingleFlight.h"
#include "Account/SupabaseSessionStore.h"
#include "Foundation/Clock.h"
#include "Foundation/Log.h"
#include "Foundation/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include "Foundation/WallClock.h"

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class HttpClient;

struct SupabaseAuthOptions
{
    // Calendar time, which token expiries are judged against. Required.
    std::shared_ptr<WallClock> wallClock;
    // The session is refreshed when less than this is left.
    qint64 refreshMarginSeconds = 60;
    // A request fails when no data moves for this long.
    Duration requestTimeout = seconds(30);
    // Refreshes the session in the background before it expires.
    bool autoRefresh = true;
    // Times the background refresh (and its retries). Required.
    std::shared_ptr<Clock> clock;
    // Wait before the background refresh tries again after a failure.
    Duration autoRefreshRetry = seconds(60);
};

// A session of the auth server as it is stored: the server's own JSON.
struct SupabaseSession
{
    QJsonObject json;
    QString accessToken;
    QString refreshToken;
    // Unix seconds.
    qint64 expiresAt = 0;
    QJsonObject user;

    // A session reply has an access token, a refresh token and a lifetime;
    // anything else (a bare user) gives nothing. `now` fills a missing expiry.
    static std::optional<SupabaseSession> fromJson(const QJsonObject &object, qint64 now);
    void setUser(const QJsonObject &user);
};

// Our client of the backend's auth server: grants, verification, recovery,
// user updates, logout, the browser sign-in address and the code exchange.
// It keeps the session and a pending PKCE code verifier in memory and,
// through the session store, in the keychain; it refreshes the session when
// it is due and on demand, one refresh at a time.
//
// Lives on the main thread; operations are coroutines that may overlap.
class SupabaseAuthClient : public std::enable_shared_from_this<SupabaseAuthClient>
{
public:
    using Options = SupabaseAuthOptions;

    template<typename T>
    using R = Result<T, AuthFailure>;

    SupabaseAuthClient(AccountConfig config, std::shared_ptr<HttpClient> http, std::shared_ptr<SessionKeychain> keychain,
                       QUrl redirectURL, Options options = {});
    ~SupabaseAuthClient();

    const AccountConfig &config() const { return m_config; }
    const std::shared_ptr<HttpClient> &http() const { return m_http; }
    const QUrl &redirectURL() const { return m_redirectURL; }
    // "sb-" + the first label of the project host + "-auth-token".
    QString storageKey() const;
    QString codeVerifierKey() const { return storageKey() + QStringLiteral("-code-verifier"); }

    // `data` becomes the new user's metadata.
    QCoro::Task<R<Unit>> signUp(QString email, QString password, QJsonObject data = {});
    QCoro::Task<R<Unit>> signInWithPassword(QString email, QString password);
    QCoro::Task<R<Unit>> verifyOtp(QString email, QString token, QString type);
    // Mails the code of `type` ("signup") again.
    QCoro::Task<R<Unit>> resend(QString email, QString type);
    QCoro::Task<R<Unit>> resetPasswordForEmail(QString email);
    // A password grant for the signed-in user's address; the new session
    // replaces the current one only when it belongs to the same user.
    QCoro::Task<R<Unit>> confirmPassword(QString password);
    // GET /reauthenticate: the server mails the signed-in user a code (the
    // "nonce" of a password change).
    QCoro::Task<R<Unit>> requestReauthentication();
    // PUT /user with `attributes` for the signed-in user.
    QCoro::Task<R<Unit>> updateUser(QJsonObject attributes);
    QCoro::Task<R<Unit>> signInWithIdToken(QString provider, QString idToken);
    // The authorize address for `provider`; starts a PKCE flow.
    QCoro::Task<R<QUrl>> oAuthSignInURL(QString provider);
    // Exchanges the code of a callback for a session, only while a flow of
    // ours is pending; the verifier is used once.
    QCoro::Task<R<Unit>> exchangeCodeForSession(QString code);
    // Starts reading the keychain now, so what it holds is known early.
    void startLoading();
    // A code verifier of ours waits for its link. Until the keychain has
    // been read this says yes: the exchange checks again after reading it,
    // and a link that launched the application must not be dropped.
    bool hasPendingFlow() const { return !m_loaded || m_verifier.has_value(); }
    // Ends the session here first, then on the server with `scope`.
    QCoro::Task<R<Unit>> signOut(QString scope);
    // POST to an edge function with the user's bearer and, when given, a
    // JSON body. A refusal carries the function's error code ({"error": …}).
    QCoro::Task<R<Unit>> invokeFunction(QString name, std::optional<QJsonObject> body = std::nullopt);
    // Drops the session here only (memory and keychain).
    QCoro::Task<void> removeLocalSession();
    // Logs a token out on the server; nothing changes here.
    QCoro::Task<R<Unit>> logout(QString scope, QString accessToken);

    // The current session, refreshed first when it is due (and checked once
    // with the server after loading it from the keychain). A refusal by the
    // server signs out (nothing); when the server cannot be reached the
    // failure is given and the stored session stays.
    QCoro::Task<R<std::optional<SupabaseSession>>> session();
    // The session held now, without any request.
    QCoro::Task<std::optional<SupabaseSession>> storedSession();
    // The session a request on the user's behalf goes with: the current one,
    // or the one held when the server cannot be reached to refresh it.
    QCoro::Task<std::optional<SupabaseSession>> sessionForRequest();
    // Refreshes the session with its refresh token; overlapping callers share
    // one request, since the refresh token rotates.
    QCoro::Task<R<SupabaseSession>> refreshSession();

    bool isDue(const SupabaseSession &session) const;
    bool isExpired(const SupabaseSession &session) const;
    qint64 nowSeconds() const;

private:
    struct Reply
    {
        int status = 0;
        QJsonValue body;
    };

    QCoro::Task<R<Reply>> send(QByteArray method, QString path, QUrlQuery query, std::optional<QJsonObject> body,
                               QString bearer);
    // `send`, with non-2xx replies as auth server failures.
    QCoro::Task<R<Reply>> authCall(QByteArray method, QString path, QUrlQuery query, std::optional<QJsonObject> body,
                                   QString bearer);
    QCoro::Task<R<Unit>> takeSession(const Reply &reply);

    QCoro::Task<void> ensureLoaded();
    QCoro::Task<Unit> load();
    QCoro::Task<R<SupabaseSession>> refreshOnce();
    QCoro::Task<Unit> validateOnce();

    // Replaces the session and writes it to the keychain.
    QCoro::Task<std::optional<AuthFailure>> setSession(SupabaseSession session);
    QCoro::Task<std::optional<AuthFailure>> persistSession();
    QCoro::Task<std::optional<AuthFailure>> startFlow(QString verifier);
    QCoro::Task<void> dropVerifier();
    // A keychain failure: no Secret Service keeps things in memory for this
    // run (said once in the log); others are failures of the caller.
    std::optional<AuthFailure> storageOutcome(const SessionKeychain::WriteResult &result);
    // The session changed: the background refresh starts over for it.
    void sessionChanged();
    static QCoro::Task<void> autoRefreshLoop(std::weak_ptr<SupabaseAuthClient> weak, std::shared_ptr<Clock> clock,
                                             CancellationToken token);

    AccountConfig m_config;
    std::shared_ptr<HttpClient> m_http;
    SupabaseSessionStore m_store;
    QUrl m_redirectURL;
    Options m_options;
    Log m_log{QStringLiteral("account")};

    bool m_loaded = false;
    bool m_validated = false;
    qint64 m_validateAgainAt = 0;
    bool m_toldMemoryOnly = false;
    quint64 m_generation = 0;
    std::optional<SupabaseSession> m_session;
    std::optional<QString> m_verifier;
    SingleFlight<Unit> m_loadFlight;
    SingleFlight<R<SupabaseSession>> m_refreshFlight;
    SingleFlight<Unit> m_validateFlight;
    CancellationSource m_autoRefresh;
};

} // namespace solvane
