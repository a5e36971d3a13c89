/*
 * Talks to the auth server's REST endpoints and to edge functions. It keeps one session in memory
 * (m_session), mirrored into the keychain as JSON, plus a pending PKCE verifier for flows finished
 * through an e-mailed or browser link. Every operation first awaits ensureLoaded, so the keychain
 * has been read once. session() then checks an unchecked stored session against /auth/v1/user and
 * refreshes one that is due; SingleFlight members merge overlapping loads, checks and refreshes.
 * Each session change bumps m_generation and restarts the auto-refresh loop, and coroutines that
 * awaited the network compare the generation afterwards, so a late reply cannot overwrite a newer
 * sign-in or sign-out. Coroutine members hold shared_from_this() while they run.
 */
#include "Account/SupabaseAuthClient.h"

#include "Account/Pkce.h"
#include "Platform/Http/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

namespace solvane {

namespace {

// readAll gets this 1 MiB cap for every reply.
constexpr qsizetype kReplyLimit = 1024 * 1024;

QString errorCode(const QJsonObject &object)
{
    // The first non-empty string among "code", "error_code" and "error" wins. For example,
    // {"error":"invalid_grant","error_code":"x"} gives "x".
    for (const char *field : {"code", "error_code", "error"}) {
        const QJsonValue value = object.value(QLatin1String(field));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

bool isSuccess(int status)
{
    // Any 2xx status counts as success; 3xx counts as failure here.
    return status >= 200 && status < 300;
}

} // namespace

std::optional<SupabaseSession> SupabaseSession::fromJson(const QJsonObject &object, qint64 now)
{
    const QJsonValue access = object.value(QLatin1String("access_token"));
    const QJsonValue refresh = object.value(QLatin1String("refresh_token"));
    const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
    // A session needs both tokens as non-empty strings and a numeric expires_in. Anything else
    // gives nothing, never a partial session.
    if (!access.isString() || access.toString().isEmpty() || !refresh.isString() || refresh.toString().isEmpty()
        || !expiresIn.isDouble())
        return std::nullopt;
    const QJsonObject user = object.value(QLatin1String("user")).toObject();
    // The user id must parse as a UUID. A missing user object gives an empty id and is refused.
    if (QUuid::fromString(user.value(QLatin1String("id")).toString()).isNull())
        return std::nullopt;
    SupabaseSession session;
    session.json = object;
    session.accessToken = access.toString();
    session.refreshToken = refresh.toString();
    const QJsonValue expiresAt = object.value(QLatin1String("expires_at"));
    // The server's expires_at wins. Otherwise it is computed from now: now 1000 with expires_in
    // 3600 gives 4600. That value is written back into json, so a reload keeps the same absolute
    // expiry.
    if (expiresAt.isDouble()) {
        session.expiresAt = qint64(expiresAt.toDouble());
    } else {
        session.expiresAt = now + qint64(expiresIn.toDouble());
        session.json.insert(QLatin1String("expires_at"), double(session.expiresAt));
    }
    session.user = user;
    return session;
}

void SupabaseSession::setUser(const QJsonObject &value)
{
    user = value;
    // user is kept twice, parsed and inside json, so the persisted JSON reflects the update.
    json.insert(QLatin1String("user"), value);
}

SupabaseAuthClient::SupabaseAuthClient(AccountConfig config, std::shared_ptr<HttpClient> http,
                                       std::shared_ptr<SessionKeychain> keychain, QUrl redirectURL, Options options)
    : m_config(std::move(config))
    , m_http(std::move(http))
    , m_store(std::move(keychain), QStringLiteral("supabase-session"))
    , m_redirectURL(std::move(redirectURL))
    , m_options(std::move(options))
{
    // Both clocks are needed: nowSeconds reads wallClock, and the auto-refresh loop sleeps on
    // clock.
    Q_ASSERT(m_options.clock && m_options.wallClock);
}

SupabaseAuthClient::~SupabaseAuthClient()
{
    // Ends a pending auto-refresh sleep. The loop holds only a weak pointer and would also stop
    // once the client is gone.
    m_autoRefresh.cancel();
}

void SupabaseAuthClient::sessionChanged()
{
    // Any request in flight that captured the old generation drops its result when it resumes.
    ++m_generation;
    m_autoRefresh.cancel();
    // A fresh source each time, so the cancel above reaches only the previous loop's token.
    m_autoRefresh = CancellationSource();
    // The loop is started without awaiting it. It runs on its own with a weak pointer, and only
    // while a session exists and auto-refresh is enabled.
    if (m_session && m_options.autoRefresh)
        autoRefreshLoop(weak_from_this(), m_options.clock, m_autoRefresh.token());
}

QCoro::Task<void> SupabaseAuthClient::autoRefreshLoop(std::weak_ptr<SupabaseAuthClient> weak,
                                                      std::shared_ptr<Clock> clock, CancellationToken token)
{
    Duration wait = Duration::zero();
    {
        const auto self = weak.lock();
        if (!self || !self->m_session)
            co_return;
        // Waits until refreshMarginSeconds before expiry. For example, expiresAt 5000, margin 60
        // and now 4000 give 940 seconds. A session already due gives zero, which refreshes at
        // once.
        const qint64 left = self->m_session->expiresAt - self->m_options.refreshMarginSeconds - self->nowSeconds();
        wait = seconds(double(std::max<qint64>(left, 0)));
    }
    // A false result from sleep, as after cancellation, ends the loop. The client is locked again
    // after every wait, since it may have been destroyed.
    for (;;) {
        // No strong reference while waiting: the client may go away.
        if (!co_await clock->sleep(wait, token))
            co_return;
        const auto self = weak.lock();
        if (!self || !self->m_session)
            co_return;
        // On success, setSession has started a new loop through sessionChanged, so this one ends.
        const auto refreshed = co_await self->refreshSession();
        // A refreshed (or ended) session has started a loop of its own.
        if (refreshed || token.isCancelled())
            co_return;
        // A failed refresh that left the session in place retries after autoRefreshRetry instead
        // of waiting for the expiry margin.
        wait = self->m_options.autoRefreshRetry;
    }
}

QString SupabaseAuthClient::storageKey() const
{
    const QString host = m_config.url.host();
    // Built from the first label of the backend host. For example, host "abc.example.co" gives
    // "sb-abc-auth-token".
    return QStringLiteral("sb-") + host.section(QLatin1Char('.'), 0, 0) + QStringLiteral("-auth-token");
}

qint64 SupabaseAuthClient::nowSeconds() const
{
    return m_options.wallClock->now().toSecsSinceEpoch();
}

bool SupabaseAuthClient::isDue(const SupabaseSession &session) const
{
    // Due when fewer than refreshMarginSeconds remain. With margin 60, 59 seconds left is due and
    // 60 is not.
    return session.expiresAt - nowSeconds() < m_options.refreshMarginSeconds;
}

bool SupabaseAuthClient::isExpired(const SupabaseSession &session) const
{
    // Expired from expiresAt itself onward. isDue turns true earlier, so a due session can still
    // be within its lifetime.
    return session.expiresAt <= nowSeconds();
}

// MARK: requests

QCoro::Task<SupabaseAuthClient::R<SupabaseAuthClient::Reply>>
SupabaseAuthClient::send(QByteArray method, QString path, QUrlQuery query, std::optional<QJsonObject> body,
                         QString bearer)
{
    const auto self = shared_from_this();
    // Checked on every request, before any header carrying the key or a token is built.
    if (!AccountConfig::transportAllowed(m_config.url)) {
        m_log.error("Backend URL refused: plain HTTP is allowed only to this computer");
        co_return AuthFailure::from(AccountError::unknown(QStringLiteral("insecure_backend_url")));
    }
    QUrl url = m_config.url;
    QString basePath = url.path();
    // Trailing slashes of the base path are removed, so "/base/" plus "/auth/v1/user" gives
    // "/base/auth/v1/user" with no double slash.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    url.setQuery(query);

    HttpRequest request;
    request.method = method;
    request.url = url;
    request.transferTimeout = m_options.requestTimeout;
    // Without a user token, the publishable key is also sent as the bearer.
    request.headers = {
        {"apikey", m_config.publishableKey.toUtf8()},
        {"Authorization", "Bearer " + (bearer.isEmpty() ? m_config.publishableKey : bearer).toUtf8()},
        {"Accept", "application/json"},
        {"X-Supabase-Api-Version", "2024-01-01"},
    };
    // Content-Type and a compact JSON body are set only when there is a body, so GET requests
    // carry neither.
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }

    auto opened = co_await m_http->open(std::move(request));
    if (!opened)
        co_return AuthFailure::transport(opened.error());
    std::unique_ptr<HttpResponse> response = std::move(opened).value();
    const QByteArray bytes = co_await response->readAll(kReplyLimit);
    // An error found while reading the body fails the call, even though a status already arrived.
    if (const auto error = response->error())
        co_return AuthFailure::transport(*error);
    Reply reply;
    reply.status = response->status();
    if (!bytes.isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        // An empty or unparsable body leaves reply.body undefined. Callers then get an empty
        // object from toObject().
        if (parseError.error == QJsonParseError::NoError)
            reply.body = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    co_return reply;
}

QCoro::Task<SupabaseAuthClient::R<SupabaseAuthClient::Reply>>
SupabaseAuthClient::authCall(QByteArray method, QString path, QUrlQuery query, std::optional<QJsonObject> body,
                             QString bearer)
{
    const auto self = shared_from_this();
    auto reply = co_await send(std::move(method), std::move(path), std::move(query), std::move(body),
                               std::move(bearer));
    if (!reply)
        co_return reply.error();
    // Any non-2xx status becomes an auth failure carrying the status and the extracted code, which
    // may be empty.
    if (!isSuccess(reply->status))
        co_return AuthFailure::authCode(reply->status, errorCode(reply->body.toObject()));
    co_return reply;
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::takeSession(const Reply &reply)
{
    const auto self = shared_from_this();
    // Uses the same parse rules as a stored session. A reply without valid tokens or a user id is
    // a decoding failure.
    auto session = SupabaseSession::fromJson(reply.body.toObject(), nowSeconds());
    if (!session)
        co_return AuthFailure::decoding();
    if (auto failure = co_await setSession(std::move(*session))) {
        // A sign-in the keychain refused is not kept half-way.
        m_session.reset();
        sessionChanged();
        co_return *failure;
    }
    // Logged only once the session is in memory and its keychain write did not fail.
    m_log.notice("Signed in");
    co_return Unit{};
}

// MARK: storage

void SupabaseAuthClient::startLoading()
{
    // Runs on by itself; the coroutine keeps the client alive until done.
    ensureLoaded();
}

QCoro::Task<void> SupabaseAuthClient::ensureLoaded()
{
    // Fast path: once loaded, SingleFlight is not involved.
    if (m_loaded)
        co_return;
    const auto self = shared_from_this();
    // Concurrent first callers share one load, so startLoading and any operation begun before it
    // ends wait for the same run.
    co_await m_loadFlight.run([this] { return load(); });
}

QCoro::Task<Unit> SupabaseAuthClient::load()
{
    const auto self = shared_from_this();
    const auto stored = co_await m_store.retrieve(storageKey());
    // Both entries are read before either is examined, so a failure on one does not skip the
    // other.
    const auto verifier = co_await m_store.retrieve(codeVerifierKey());
    if (!stored || !verifier) {
        const KeychainError error = !stored ? stored.error() : verifier.error();
        // A missing Secret Service goes through storageOutcome, which notes it once. Other
        // keychain errors are logged, and loading goes on without that entry.
        if (error.kind() == KeychainError::Kind::noSecretService)
            storageOutcome(error);
        else
            m_log.error("Session could not be read from the keychain: {}", error.debugDescription());
    }
    if (stored && *stored) {
        const QJsonDocument document = QJsonDocument::fromJson(**stored);
        // Stored JSON that is not a valid session leaves m_session empty. The damaged entry stays
        // in the keychain until the next persist.
        m_session = SupabaseSession::fromJson(document.object(), nowSeconds());
        if (!m_session)
            m_log.error("Stored session is damaged; signed out");
    }
    if (verifier && *verifier) {
        const QString text = QString::fromUtf8(**verifier);
        // A verifier that fails the format check is dropped, so no callback can be exchanged
        // against it.
        if (pkce::isValidVerifier(text))
            m_verifier = text;
    }
    // A loaded session counts as unchecked, so session() will check it against the server once.
    m_validated = false;
    m_loaded = true;
    // Called last, so the auto-refresh loop sees the loaded session.
    sessionChanged();
    co_return Unit{};
}

std::optional<AuthFailure> SupabaseAuthClient::storageOutcome(const SessionKeychain::WriteResult &result)
{
    if (result)
        return std::nullopt;
    // Without a Secret Service, a write counts as success and the session lives in memory only.
    // m_toldMemoryOnly limits the notice to one per client.
    if (result.error().kind() == KeychainError::Kind::noSecretService) {
        if (!m_toldMemoryOnly) {
            m_toldMemoryOnly = true;
            m_log.notice("No Secret Service is running: the session is kept for this run only and will not be "
                         "remembered");
        }
        return std::nullopt;
    }
    m_log.error("Keychain failed: {}", result.error().debugDescription());
    return AuthFailure::storage(result.error());
}

QCoro::Task<std::optional<AuthFailure>> SupabaseAuthClient::persistSession()
{
    const auto self = shared_from_this();
    // Starts as success, so the result is defined on both branches.
    SessionKeychain::WriteResult result = Unit{};
    // Writes the whole JSON, including user and expires_at. With no session, the entry is removed
    // instead.
    if (m_session)
        result = co_await m_store.store(storageKey(), QJsonDocument(m_session->json).toJson(QJsonDocument::Compact));
    else
        result = co_await m_store.remove(storageKey());
    co_return storageOutcome(result);
}

QCoro::Task<std::optional<AuthFailure>> SupabaseAuthClient::setSession(SupabaseSession session)
{
    const auto self = shared_from_this();
    // Memory changes before the keychain write; the caller decides whether to keep the session
    // when the write fails.
    m_session = std::move(session);
    // A session the server has just granted needs no check.
    m_validated = true;
    sessionChanged();
    co_return co_await persistSession();
}

QCoro::Task<void> SupabaseAuthClient::removeLocalSession()
{
    const auto self = shared_from_this();
    // Awaits loading first, so a load finishing later cannot bring the removed session back into
    // memory.
    co_await ensureLoaded();
    m_session.reset();
    sessionChanged();
    if (const auto failure = co_await persistSession()) {
        // The session is gone from memory; the check at the next start
        // signs out a stored session the server no longer knows.
        m_log.error("Stored session could not be removed");
    }
}

QCoro::Task<std::optional<AuthFailure>> SupabaseAuthClient::startFlow(QString verifier)
{
    const auto self = shared_from_this();
    // The new verifier replaces any earlier one in memory before the write, so a later link
    // matches only the latest flow, even if the keychain write fails.
    m_verifier = verifier;
    const auto result = co_await m_store.store(codeVerifierKey(), verifier.toUtf8());
    co_return storageOutcome(result);
}

QCoro::Task<void> SupabaseAuthClient::dropVerifier()
{
    const auto self = shared_from_this();
    // Cleared in memory first. A keychain failure is only logged, and this run still cannot reuse
    // the verifier.
    m_verifier.reset();
    const auto result = co_await m_store.remove(codeVerifierKey());
    storageOutcome(result);
}

// MARK: session

QCoro::Task<std::optional<SupabaseSession>> SupabaseAuthClient::storedSession()
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    // A copy taken after loading. Nothing is checked or refreshed here.
    std::optional<SupabaseSession> session = m_session;
    co_return session;
}

QCoro::Task<std::optional<SupabaseSession>> SupabaseAuthClient::sessionForRequest()
{
    const auto self = shared_from_this();
    // If session() fails, for example offline, the stored session is used, so the request still
    // carries the last known token.
    auto current = co_await session();
    if (current)
        co_return current.value();
    co_return co_await storedSession();
}

QCoro::Task<SupabaseAuthClient::R<std::optional<SupabaseSession>>> SupabaseAuthClient::session()
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    if (!m_session)
        co_return std::optional<SupabaseSession>();
    // The check runs only for a session that is not due, not yet validated, and past
    // m_validateAgainAt. A due session is proven by the refresh below instead.
    if (!isDue(*m_session) && !m_validated && nowSeconds() >= m_validateAgainAt)
        co_await m_validateFlight.run([this] { return validateOnce(); });
    // Tested again, because the check may have signed out or refreshed the session.
    if (m_session && isDue(*m_session)) {
        auto refreshed = co_await refreshSession();
        if (!refreshed) {
            // A refresh that ended the session reads as signed out, not as an error.
            if (!m_session)
                co_return std::optional<SupabaseSession>();
            co_return refreshed.error();
        }
    }
    std::optional<SupabaseSession> current = m_session;
    co_return current;
}

QCoro::Task<Unit> SupabaseAuthClient::validateOnce()
{
    const auto self = shared_from_this();
    if (!m_session || m_validated)
        co_return Unit{};
    // Captured before the network call. A different value afterwards means the session was
    // replaced, and the reply is ignored.
    const quint64 generation = m_generation;
    const auto reply = co_await authCall("GET", QStringLiteral("/auth/v1/user"), {}, std::nullopt,
                                         m_session->accessToken);
    if (generation != m_generation || !m_session)
        co_return Unit{};
    if (reply) {
        const QJsonObject user = reply->body.toObject();
        // A reply without a valid user id leaves the session unchecked, so a later session() call
        // tries again.
        if (QUuid::fromString(user.value(QLatin1String("id")).toString()).isNull())
            co_return Unit{};
        m_session->setUser(user);
        m_validated = true;
        // Persisted so the fresh user record survives a restart.
        co_await persistSession();
        co_return Unit{};
    }
    const AuthFailure &failure = reply.error();
    if (failure.kind == AuthFailure::Kind::auth && failure.code == QLatin1String("bad_jwt")) {
        // The access token is no longer accepted; its refresh token decides.
        co_await refreshSession();
        co_return Unit{};
    }
    if (!failure.isDefiniteRefusal()) {
        // Offline or server trouble: keep the session and check again a
        // little later, not on every read of the session.
        m_validateAgainAt = nowSeconds() + 60;
        m_log.info("Stored session not checked: {}", failure.logDescription());
        co_return Unit{};
    }
    m_log.notice("Stored session refused by the server ({}); signed out", failure.logDescription());
    // The refused session is cleared from memory and then from the keychain, and its auto-refresh
    // loop is stopped.
    m_session.reset();
    sessionChanged();
    co_await persistSession();
    co_return Unit{};
}

QCoro::Task<SupabaseAuthClient::R<SupabaseSession>> SupabaseAuthClient::refreshSession()
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    // Overlapping refreshes share one request, so the refresh token is not sent twice at once.
    co_return co_await m_refreshFlight.run([this] { return refreshOnce(); });
}

QCoro::Task<SupabaseAuthClient::R<SupabaseSession>> SupabaseAuthClient::refreshOnce()
{
    const auto self = shared_from_this();
    if (!m_session)
        co_return AuthFailure::from(AccountError::notAuthenticated());
    // Captured before the request, so the code can tell whether another sign-in or sign-out
    // happened while it waited.
    const quint64 generation = m_generation;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    QJsonObject body{{QStringLiteral("refresh_token"), m_session->refreshToken}};
    const auto reply = co_await authCall("POST", QStringLiteral("/auth/v1/token"), query, body, QString());
    if (generation != m_generation) {
        // Signed in or out meanwhile; this result belongs to a session that is gone.
        if (m_session) {
            // Callers get the session that replaced this one, not an error.
            SupabaseSession current = *m_session;
            co_return current;
        }
        co_return AuthFailure::from(AccountError::notAuthenticated());
    }
    if (!reply) {
        // Only a definite refusal signs out. Other failures leave the session for the loop or the
        // next caller to retry.
        if (reply.error().isDefiniteRefusal()) {
            m_log.notice("Session refresh refused ({}); signed out", reply.error().logDescription());
            m_session.reset();
            sessionChanged();
            co_await persistSession();
            co_return AuthFailure::from(AccountError::notAuthenticated());
        }
        m_log.info("Session refresh failed: {}", reply.error().logDescription());
        co_return reply.error();
    }
    // A 2xx reply without a usable session is a decoding failure, and the current session stays
    // untouched.
    auto session = SupabaseSession::fromJson(reply->body.toObject(), nowSeconds());
    if (!session)
        co_return AuthFailure::decoding();
    // The rotated token is only in memory when the keychain fails; that is
    // still better than losing the session.
    co_await setSession(*session);
    // Returns the parsed session; as the comment above says, a failed keychain write does not stop
    // it.
    co_return *session;
}

// MARK: operations

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::signUp(QString email, QString password, QJsonObject data)
{
    // A fresh verifier is made for every sign-up. Its challenge goes to the server now, and the
    // verifier is saved only if the reply shows a confirmation is pending.
    const auto self = shared_from_this();
    co_await ensureLoaded();
    const QString verifier = pkce::makeVerifier();
    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("data"), data},
                     {QStringLiteral("code_challenge"), pkce::challenge(verifier)},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}};
    const auto reply = co_await authCall("POST", QStringLiteral("/auth/v1/signup"), {}, body, QString());
    if (!reply)
        co_return reply.error();
    const QJsonObject object = reply->body.toObject();
    // A reply that carries tokens signs the user in at once, without the mailed step.
    if (SupabaseSession::fromJson(object, nowSeconds()))
        co_return co_await takeSession(*reply);
    // A confirmed address is answered with a look-alike user without identities.
    const QJsonValue identities = object.value(QLatin1String("identities"));
    // Tested before the id check, so the look-alike user reports emailAlreadyRegistered instead of
    // starting a flow.
    if (identities.isArray() && identities.toArray().isEmpty())
        co_return AuthFailure::from(AccountError::emailAlreadyRegistered());
    // A reply that is neither a session nor a user with an id is a decoding failure and starts no
    // flow.
    if (!object.contains(QLatin1String("id")))
        co_return AuthFailure::decoding();
    // Saved so the mailed confirmation link can later be exchanged by exchangeCodeForSession.
    if (auto failure = co_await startFlow(verifier))
        co_return *failure;
    co_return Unit{};
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::signInWithPassword(QString email, QString password)
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    const auto reply = co_await authCall("POST", QStringLiteral("/auth/v1/token"), query, body, QString());
    if (!reply)
        co_return reply.error();
    // Password sign-in keeps the returned session through takeSession, with no PKCE flow.
    co_return co_await takeSession(*reply);
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::verifyOtp(QString email, QString token, QString type)
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    QJsonObject body{{QStringLiteral("type"), type}, {QStringLiteral("token"), token}, {QStringLiteral("email"), email}};
    const auto reply = co_await authCall("POST", QStringLiteral("/auth/v1/verify"), {}, body, QString());
    if (!reply)
        co_return reply.error();
    auto taken = co_await takeSession(*reply);
    // The address is confirmed: the sign-up's e-mailed link is no longer
    // expected, so a link arriving later was not asked for.
    if (taken && (type == QLatin1String("email") || type == QLatin1String("signup")))
        co_await dropVerifier();
    co_return taken;
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::resend(QString email, QString type)
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    QJsonObject body{{QStringLiteral("type"), type}, {QStringLiteral("email"), email}};
    // Sends no bearer, and the reply body is not read.
    const auto reply = co_await authCall("POST", QStringLiteral("/auth/v1/resend"), {}, body, QString());
    if (!reply)
        co_return reply.error();
    co_return Unit{};
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::resetPasswordForEmail(QString email)
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    const QString verifier = pkce::makeVerifier();
    QUrlQuery query;
    // The mailed link comes back to redirectURL, where its code is exchanged with the verifier
    // saved below.
    query.addQueryItem(QStringLiteral("redirect_to"), m_redirectURL.toString());
    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("code_challenge"), pkce::challenge(verifier)},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}};
    const auto reply = co_await authCall("POST", QStringLiteral("/auth/v1/recover"), query, body, QString());
    if (!reply)
        co_return reply.error();
    // The flow starts only after the server accepted the request, so a refused request leaves any
    // earlier verifier in place.
    if (auto failure = co_await startFlow(verifier))
        co_return *failure;
    co_return Unit{};
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::confirmPassword(QString password)
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    // storedSession rather than session(), so the check triggers no refresh or server check first.
    const std::optional<SupabaseSession> signedIn = co_await storedSession();
    if (!signedIn)
        co_return AuthFailure::from(AccountError::notAuthenticated());
    const QString email = signedIn->user.value(QLatin1String("email")).toString();
    const QUuid userId = QUuid::fromString(signedIn->user.value(QLatin1String("id")).toString());
    // A password sign-in needs the account's e-mail. An account without one reports not signed in.
    if (email.isEmpty() || userId.isNull())
        co_return AuthFailure::from(AccountError::notAuthenticated());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    // A full password grant; its new tokens replace the session only after the identity checks
    // below.
    const auto reply = co_await authCall("POST", QStringLiteral("/auth/v1/token"), query, body, QString());
    if (!reply)
        co_return reply.error();
    auto session = SupabaseSession::fromJson(reply->body.toObject(), nowSeconds());
    if (!session)
        co_return AuthFailure::decoding();
    // The user signed out (or in as someone else) meanwhile, or the address
    // now belongs to another account: nothing of this grant is kept.
    const auto userOf = [](const SupabaseSession &s) { return QUuid::fromString(s.user.value(QLatin1String("id")).toString()); };
    if (!m_session || userOf(*m_session) != userId || userOf(*session) != userId)
        co_return AuthFailure::from(AccountError::invalidCredentials());
    // On success, the new grant replaces the session and marks it as checked.
    if (auto failure = co_await setSession(std::move(*session)))
        co_return *failure;
    co_return Unit{};
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::requestReauthentication()
{
    const auto self = shared_from_this();
    // sessionForRequest falls back to the stored token when session() fails, so the request is
    // still tried.
    const std::optional<SupabaseSession> signedIn = co_await sessionForRequest();
    if (!signedIn)
        co_return AuthFailure::from(AccountError::notAuthenticated());
    const auto reply = co_await authCall("GET", QStringLiteral("/auth/v1/reauthenticate"), {}, std::nullopt,
                                         signedIn->accessToken);
    if (!reply)
        co_return reply.error();
    co_return Unit{};
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::updateUser(QJsonObject attributes)
{
    const auto self = shared_from_this();
    const std::optional<SupabaseSession> signedIn = co_await sessionForRequest();
    if (!signedIn)
        co_return AuthFailure::from(AccountError::notAuthenticated());
    // Captured so the returned user is applied only to the session that made the request.
    const quint64 generation = m_generation;
    const auto reply = co_await authCall("PUT", QStringLiteral("/auth/v1/user"), {}, attributes, signedIn->accessToken);
    if (!reply)
        co_return reply.error();
    const QJsonObject user = reply->body.toObject();
    if (QUuid::fromString(user.value(QLatin1String("id")).toString()).isNull())
        co_return AuthFailure::decoding();
    // The server's change stands either way; the local user record is updated only if no sign-in
    // or sign-out happened meanwhile.
    if (generation == m_generation && m_session) {
        m_session->setUser(user);
        co_await persistSession();
    }
    co_return Unit{};
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::signInWithIdToken(QString provider, QString idToken)
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("id_token"));
    // An identity-provider token is traded for a session on the same token endpoint.
    QJsonObject body{{QStringLiteral("provider"), provider}, {QStringLiteral("id_token"), idToken}};
    const auto reply = co_await authCall("POST", QStringLiteral("/auth/v1/token"), query, body, QString());
    if (!reply)
        co_return reply.error();
    co_return co_await takeSession(*reply);
}

QCoro::Task<SupabaseAuthClient::R<QUrl>> SupabaseAuthClient::oAuthSignInURL(QString provider)
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    const QString verifier = pkce::makeVerifier();
    // The browser URL is built here, and nothing is sent to the server.
    QUrl url = m_config.url;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + QStringLiteral("/auth/v1/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), provider);
    query.addQueryItem(QStringLiteral("redirect_to"), m_redirectURL.toString());
    query.addQueryItem(QStringLiteral("code_challenge"), pkce::challenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    url.setQuery(query);
    // The verifier is saved before the URL is handed out, so the returning link finds it.
    if (auto failure = co_await startFlow(verifier))
        co_return *failure;
    co_return url;
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::exchangeCodeForSession(QString code)
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    // With no pending verifier, no exchange is tried, so links this client did not start are
    // refused.
    if (!m_verifier) {
        m_log.notice("Sign-in link ignored: no sign-in of this application is waiting for it");
        co_return AuthFailure::from(AccountError::unknown(QStringLiteral("no_pending_flow")));
    }
    const QString verifier = *m_verifier;
    // Used once, whatever the server says to it.
    co_await dropVerifier();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("pkce"));
    QJsonObject body{{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), verifier}};
    // Uses the verifier copied above, since dropVerifier has already cleared m_verifier.
    const auto reply = co_await authCall("POST", QStringLiteral("/auth/v1/token"), query, body, QString());
    if (!reply) {
        // Offline, the link can be opened again once the network is back
        // (unless another flow has started meanwhile).
        if (reply.error().kind == AuthFailure::Kind::transport && !m_verifier)
            co_await startFlow(verifier);
        co_return reply.error();
    }
    // A successful exchange becomes the session through takeSession.
    co_return co_await takeSession(*reply);
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::logout(QString scope, QString accessToken)
{
    const auto self = shared_from_this();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("scope"), scope);
    const auto reply = co_await authCall("POST", QStringLiteral("/auth/v1/logout"), query, std::nullopt, accessToken);
    if (!reply) {
        // A session the server no longer knows is as signed out as it gets.
        const int status = reply.error().status;
        // Statuses 401, 403 and 404 count as already signed out. Any other failure is returned.
        if (reply.error().kind == AuthFailure::Kind::auth && (status == 401 || status == 403 || status == 404))
            co_return Unit{};
        co_return reply.error();
    }
    co_return Unit{};
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::signOut(QString scope)
{
    const auto self = shared_from_this();
    co_await ensureLoaded();
    // Already signed out counts as success.
    if (!m_session)
        co_return Unit{};
    QString token = m_session->accessToken;
    // A token about to expire is refreshed first, so the logout is sent with a current token. If
    // that refresh ended the session, there is nothing left to log out.
    if (isDue(*m_session)) {
        const auto refreshed = co_await refreshSession();
        if (refreshed)
            token = refreshed->accessToken;
        else if (!m_session)
            co_return Unit{};
    }
    // Local removal comes before the server call, so the server's answer cannot keep the session
    // here.
    co_await removeLocalSession();
    m_log.notice("Signed out");
    co_return co_await logout(scope, token);
}

QCoro::Task<SupabaseAuthClient::R<Unit>> SupabaseAuthClient::invokeFunction(QString name,
                                                                           std::optional<QJsonObject> body)
{
    const auto self = shared_from_this();
    // Goes through session(), so a due token is refreshed first. Unlike sessionForRequest, a
    // failure here does not fall back to the stored session.
    auto current = co_await session();
    if (!current)
        co_return current.error();
    if (!current.value())
        co_return AuthFailure::from(AccountError::notAuthenticated());
    // Uses send, not authCall, so a non-2xx reply becomes a function failure here instead of an
    // auth failure.
    const auto reply = co_await send("POST", QStringLiteral("/functions/v1/") + name, {}, std::move(body),
                                     current.value()->accessToken);
    if (!reply)
        co_return reply.error();
    if (!isSuccess(reply->status)) {
        AuthFailure failure = AuthFailure::function(reply->status);
        // Only a plain code, as the log and the mapping take it.
        static const QRegularExpression plainCode(QStringLiteral("^[a-z_]{1,64}$"));
        const QString code = reply->body.toObject().value(QStringLiteral("error")).toString();
        // A code that does not match leaves failure.code empty, and codeResult and proofResult
        // then give it no special treatment.
        if (plainCode.match(code).hasMatch())
            failure.code = code;
        m_log.error("Edge function {} failed with status {} {}", name, reply->status, failure.code);
        co_return failure;
    }
    co_return Unit{};
}

} // namespace solvane
