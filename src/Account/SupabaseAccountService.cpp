/*
 * Carries out the account operations by forwarding each one to a shared SupabaseAuthClient and
 * turning its failures into AccountError values. codeResult and proofResult pick out rate limits
 * and rejected codes so the screens can show them differently. Each method that awaits copies
 * m_client into a local first, so the client stays alive while the task is suspended.
 * handleOAuthCallback checks a returned link against redirectURL before any code is exchanged.
 * deleteWith clears the local session after a successful deletion and only then tries a server
 * logout.
 */
#include "Account/SupabaseAccountService.h"

#include <QJsonArray>

#include "Foundation/Log.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace solvane {

namespace {

// A function-local static, built on first use, so every call shares one logger named "account".
const Log &log()
{
    static const Log instance(QStringLiteral("account"));
    return instance;
}

// Success becomes Unit. Any failure goes through the failure's own toAccountError mapping, with no
// special cases.
AccountService::VoidResult voidResult(const SupabaseAuthClient::R<Unit> &result)
{
    if (!result)
        return result.error().toAccountError();
    return Unit{};
}

AccountError callbackRefused()
{
    return AccountError::unknown(QStringLiteral("unexpected_callback_url"));
}

} // namespace

const QUrl &SupabaseAccountService::redirectURL()
{
    // Parsed once, in StrictMode. qFatal stops the program if the constant is malformed, so the
    // scheme and host comparisons in handleOAuthCallback can rely on a non-empty host.
    static const QUrl url = [] {
        const QUrl parsed(QStringLiteral("io.solvane.app://auth-callback"), QUrl::StrictMode);
        if (!parsed.isValid() || parsed.host().isEmpty())
            qFatal("SupabaseAccountService: the callback URL does not parse");
        return parsed;
    }();
    return url;
}

SupabaseAccountService::SupabaseAccountService(AccountConfig config, std::shared_ptr<HttpClient> http,
                                               std::shared_ptr<SessionKeychain> keychain,
                                               SupabaseAuthClient::Options options)
    : m_client(std::make_shared<SupabaseAuthClient>(std::move(config), std::move(http), std::move(keychain),
                                                    redirectURL(), std::move(options)))
{
    // Reading the keychain sends nothing; it lets hasPendingCallback() answer
    // for a link that launched the application.
    m_client->startLoading();
}

AccountSession SupabaseAccountService::accountSession(const SupabaseSession &session)
{
    AccountSession record;
    // Parsing and re-printing the id gives one form: no braces, upper case. An id that does not
    // parse gives the null UUID's text instead.
    record.userID = QUuid::fromString(session.user.value(QLatin1String("id")).toString())
                        .toString(QUuid::WithoutBraces)
                        .toUpper();
    const QString email = session.user.value(QLatin1String("email")).toString();
    if (!email.isEmpty())
        record.email = email;
    const QJsonValue confirmed = session.user.value(QLatin1String("email_confirmed_at"));
    // Only a non-empty string counts as confirmation. A missing field or a JSON null leaves
    // emailConfirmed false.
    record.emailConfirmed = confirmed.isString() && !confirmed.toString().isEmpty();
    record.accessToken = session.accessToken;
    // expiresAt holds seconds since the epoch and is read as UTC.
    record.expiresAt = QDateTime::fromSecsSinceEpoch(session.expiresAt, Qt::UTC);
    const QJsonArray providers = session.user.value(QLatin1String("app_metadata"))
                                     .toObject()
                                     .value(QLatin1String("providers"))
                                     .toArray();
    // Provider entries that are not strings, or are empty, are skipped.
    for (const QJsonValue &provider : providers) {
        if (provider.isString() && !provider.toString().isEmpty())
            record.providers << provider.toString();
    }
    return record;
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::signUpEmail(QString email, QString password,
                                                                            QString name)
{
    const auto client = m_client;
    QJsonObject data;
    // Only a non-empty trimmed name is sent. Otherwise data stays an empty object and the sign-up
    // carries no name.
    if (const QString trimmed = name.trimmed(); !trimmed.isEmpty())
        data.insert(QStringLiteral("name"), trimmed);
    co_return voidResult(co_await client->signUp(std::move(email), std::move(password), data));
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::signInEmail(QString email, QString password)
{
    const auto client = m_client;
    co_return voidResult(co_await client->signInWithPassword(std::move(email), std::move(password)));
}

namespace {
// A mailed confirmation code: a wrong or expired one and too many tries (or
// mails) are told apart, since the code screen answers each differently.
AccountService::VoidResult codeResult(const SupabaseAuthClient::R<Unit> &result)
{
    if (result)
        return Unit{};
    const AuthFailure &failure = result.error();
    // The auth server's refusals, and an edge function's that ask the same
    // proof (account deletion).
    if (failure.kind == AuthFailure::Kind::auth
        || (failure.kind == AuthFailure::Kind::function && !failure.code.isEmpty())) {
        // This test runs first, so a 429 status counts as rate-limited whatever code comes with
        // it; for example, 429 with "otp_expired" gives rateLimitedCode.
        if (failure.status == 429 || failure.code == QLatin1String("over_request_rate_limit")
            || failure.code == QLatin1String("over_email_send_rate_limit"))
            return AccountError::unknown(AccountService::rateLimitedCode());
        // An expired code is reported like a wrong one, as invalidCodeCode.
        if (failure.code == QLatin1String("otp_expired"))
            return AccountError::unknown(AccountService::invalidCodeCode());
    }
    return failure.toAccountError();
}
} // namespace

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::resendSignUpCode(QString email)
{
    const auto client = m_client;
    // Asks for the sign-up mail again. Its failures go through codeResult, so a throttled resend
    // shows as rate-limited.
    co_return codeResult(co_await client->resend(std::move(email), QStringLiteral("signup")));
}

bool SupabaseAccountService::hasPendingCallback() const
{
    // Answers at once from the client, without waiting for the keychain load that the constructor
    // started.
    return m_client->hasPendingFlow();
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::verifyEmailOTP(QString email, QString token)
{
    const auto client = m_client;
    // With the "email" type, a successful verification also makes the client drop its pending
    // verifier.
    co_return codeResult(co_await client->verifyOtp(std::move(email), std::move(token), QStringLiteral("email")));
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::sendPasswordResetEmail(QString email)
{
    const auto client = m_client;
    co_return voidResult(co_await client->resetPasswordForEmail(std::move(email)));
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::updatePassword(QString password)
{
    const auto client = m_client;
    QJsonObject attributes;
    // Goes through voidResult, not proofResult, so a refusal here gets the general mapping with no
    // special codes.
    attributes.insert(QStringLiteral("password"), password);
    co_return voidResult(co_await client->updateUser(attributes));
}

namespace {
// The failures of proving who asks that the window tells apart; everything
// else is the usual mapping.
AccountService::VoidResult proofResult(const SupabaseAuthClient::R<Unit> &result)
{
    if (result)
        return Unit{};
    const AuthFailure &failure = result.error();
    // The auth server's refusals, and an edge function's that ask the same
    // proof (account deletion).
    if (failure.kind == AuthFailure::Kind::auth
        || (failure.kind == AuthFailure::Kind::function && !failure.code.isEmpty())) {
        // Unlike codeResult, the only code counted here is "over_request_rate_limit". An
        // e-mail-send limit is caught only when it comes with status 429.
        if (failure.status == 429 || failure.code == QLatin1String("over_request_rate_limit"))
            return AccountError::unknown(AccountService::rateLimitedCode());
        // Both reauthentication codes become invalidCodeCode, so the window treats them like a
        // wrong code.
        if (failure.code == QLatin1String("reauthentication_not_valid")
            || failure.code == QLatin1String("reauthentication_needed"))
            return AccountError::unknown(AccountService::invalidCodeCode());
    }
    return failure.toAccountError();
}
} // namespace

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::reauthenticate(QString currentPassword)
{
    const auto client = m_client;
    co_return proofResult(co_await client->confirmPassword(std::move(currentPassword)));
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::sendReauthenticationCode()
{
    const auto client = m_client;
    co_return proofResult(co_await client->requestReauthentication());
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::updatePasswordWithCode(QString password, QString code)
{
    const auto client = m_client;
    QJsonObject attributes;
    attributes.insert(QStringLiteral("password"), password);
    // The mailed code travels as "nonce" next to the new password, in one user update.
    attributes.insert(QStringLiteral("nonce"), code);
    co_return proofResult(co_await client->updateUser(attributes));
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::signInApple(QString idToken,
                                                                            std::optional<QString> fullName)
{
    const auto client = m_client;
    const auto signedIn = co_await client->signInWithIdToken(QStringLiteral("apple"), std::move(idToken));
    // A failed token sign-in returns before any name update is tried.
    if (!signedIn)
        co_return signedIn.error().toAccountError();
    if (fullName) {
        // The name is a courtesy; the sign-in stands without it.
        QJsonObject data;
        data.insert(QStringLiteral("full_name"), *fullName);
        QJsonObject attributes;
        attributes.insert(QStringLiteral("data"), data);
        const auto updated = co_await client->updateUser(attributes);
        Q_UNUSED(updated);
    }
    co_return Unit{};
}

QCoro::Task<AccountService::UrlResult> SupabaseAccountService::oAuthURL(AccountOAuthProvider)
{
    const auto client = m_client;
    // The client saves a new PKCE verifier before it returns the URL, so the later callback can be
    // exchanged.
    const auto url = co_await client->oAuthSignInURL(QStringLiteral("google"));
    if (!url)
        co_return url.error().toAccountError();
    QUrl value = url.value();
    co_return value;
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::handleOAuthCallback(QUrl url)
{
    const auto client = m_client;
    // These checks run before any network use. A relative or invalid URL, another scheme, or
    // another host all give the same unexpected_callback_url error.
    if (!url.isValid() || url.isRelative())
        co_return callbackRefused();
    if (url.scheme().toLower() != redirectURL().scheme())
        co_return callbackRefused();
    // Host names reach us lower-cased by the URL parser.
    if (url.host().isEmpty() || url.host() != redirectURL().host())
        co_return callbackRefused();

    // The query and the fragment are parsed separately, because tokens and error details are
    // looked for in both. The code is read from the query only.
    const QUrlQuery query(url);
    const QUrlQuery fragment(url.fragment());
    // Tokens in the fragment are the implicit flow, which this application
    // never starts: such a link can only be forged.
    for (const char *name : {"access_token", "refresh_token", "provider_token"}) {
        if (fragment.hasQueryItem(QLatin1String(name)) || query.hasQueryItem(QLatin1String(name))) {
            log().notice("Sign-in link with tokens refused");
            co_return AccountError::unknown(QStringLiteral("implicit_flow_refused"));
        }
    }
    // The query is searched first, then the fragment. The first "error" or "error_code" found ends
    // the call through mapAuthCode, even when error_code itself is absent and so empty.
    for (const QUrlQuery &items : {query, fragment}) {
        if (items.hasQueryItem(QStringLiteral("error")) || items.hasQueryItem(QStringLiteral("error_code"))) {
            const QString code = items.queryItemValue(QStringLiteral("error_code"));
            // The link comes from outside: only a plain error code reaches the log.
            static const QRegularExpression plainCode(QStringLiteral("^[a-z_]{1,64}$"));
            // The pattern is compiled once. For example, "otp_expired" is logged as is, while
            // "Otp-Expired" or a 65-character code is logged as "<other>".
            log().notice("Sign-in link reports an error: {}",
                         plainCode.match(code).hasMatch() ? code : QStringLiteral("<other>"));
            // mapAuthCode still gets the raw code, even when the log held it back.
            co_return mapAuthCode(code);
        }
    }
    // FullyDecoded undoes percent-escapes in the code before it is sent for exchange.
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        co_return AccountError::unknown(QStringLiteral("missing_code"));
    // The client itself refuses the exchange when no verifier is waiting.
    co_return voidResult(co_await client->exchangeCodeForSession(code));
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::signOut()
{
    const auto client = m_client;
    // The "global" scope is passed through to the client's signOut, which clears the local session
    // before the server call.
    co_return voidResult(co_await client->signOut(QStringLiteral("global")));
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::deleteAccount()
{
    // A plain deletion sends no body. The coded variant sends the mailed code as "nonce".
    return deleteWith(std::nullopt);
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::deleteAccountWithCode(QString code)
{
    return deleteWith(std::move(code));
}

QCoro::Task<AccountService::VoidResult> SupabaseAccountService::deleteWith(std::optional<QString> code)
{
    const auto client = m_client;
    // Read before the function call, so a token is still at hand if the stored session is gone
    // afterwards.
    const std::optional<SupabaseSession> before = co_await client->storedSession();
    std::optional<QJsonObject> body;
    if (code) {
        body = QJsonObject();
        body->insert(QStringLiteral("nonce"), *code);
    }
    const auto deleted = co_await client->invokeFunction(QStringLiteral("delete-account"), std::move(body));
    // The failure goes through proofResult, so a function refusal with a reauthentication code
    // shows as an invalid code.
    if (!deleted)
        co_return proofResult(deleted).error();
    // The account is gone: no session of it may stay here, whatever the
    // server says to the sign-out.
    const std::optional<SupabaseSession> session = co_await client->storedSession();
    // Uses the session as it is now, since it may have been refreshed during the call, and
    // otherwise the one read before. With neither, no server logout is tried.
    const QString token = session ? session->accessToken : (before ? before->accessToken : QString());
    // The local session is removed before any logout attempt, so a failing logout cannot leave
    // this account signed in here.
    co_await client->removeLocalSession();
    log().notice("Account deleted; signed out");
    if (!token.isEmpty()) {
        // A local-scope logout is tried at most twice. Its outcome does not change the result: the
        // deletion reports success.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (co_await client->logout(QStringLiteral("local"), token))
                break;
        }
    }
    co_return Unit{};
}

QCoro::Task<AccountService::SessionResult> SupabaseAccountService::currentSession()
{
    const auto client = m_client;
    // session() may validate or refresh. A successful result is used as is, including an empty
    // optional when the server signed the user out.
    const auto current = co_await client->session();
    std::optional<SupabaseSession> session;
    if (current) {
        session = current.value();
    } else {
        // Offline is not signed out: the stored session stands until the
        // server refuses it.
        session = co_await client->storedSession();
    }
    if (!session)
        co_return std::optional<AccountSession>();
    // The stored session is turned into the application's record, with the user id normalised.
    co_return std::optional<AccountSession>(accountSession(*session));
}

QCoro::Task<AccountService::TokenResult> SupabaseAccountService::accessToken(bool forceRefresh)
{
    const auto client = m_client;
    if (forceRefresh) {
        // A forced refresh goes through the client's single flight, so overlapping callers share
        // one token request. Its failure is returned as is.
        const auto refreshed = co_await client->refreshSession();
        if (!refreshed)
            co_return refreshed.error().toAccountError();
        QString token = refreshed->accessToken;
        co_return token;
    }
    const auto current = co_await client->session();
    if (current) {
        // The call succeeded but there is no session: the user is signed out.
        if (!current.value())
            co_return AccountError::notAuthenticated();
        QString token = current.value()->accessToken;
        co_return token;
    }
    // The refresh could not be made; a token that has not expired yet still works.
    const std::optional<SupabaseSession> stored = co_await client->storedSession();
    // A stored token that has expired is not handed out. The error from session() is returned
    // instead.
    if (stored && !client->isExpired(*stored)) {
        QString token = stored->accessToken;
        co_return token;
    }
    // current holds a failure here, since the successful branch has already returned.
    co_return current.error().toAccountError();
}

} // namespace solvane
