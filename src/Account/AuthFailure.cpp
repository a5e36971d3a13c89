/*
 * Records why a backend call failed, with only the detail its kind needs, and turns it into the
 * AccountError callers see or a log line that holds no values. Each factory sets `kind` and just
 * the matching field, leaving the others empty. isDefiniteRefusal decides whether the session is
 * given up, while toAccountError treats a gateway status with no error code as an unanswered
 * backend.
 */
#include "Account/AuthFailure.h"

#include <QStringList>

namespace solvane {

AuthFailure AuthFailure::transport(HttpError error)
{
    AuthFailure failure;
    failure.kind = Kind::transport;
    failure.http = std::move(error);
    return failure;
}

AuthFailure AuthFailure::authCode(int status, QString code)
{
    AuthFailure failure;
    failure.kind = Kind::auth;
    failure.status = status;
    // An empty code becomes "unknown", so toAccountError can recognise a reply that named no code.
    failure.code = code.isEmpty() ? QStringLiteral("unknown") : std::move(code);
    return failure;
}

AuthFailure AuthFailure::function(int status)
{
    AuthFailure failure;
    failure.kind = Kind::function;
    failure.status = status;
    return failure;
}

AuthFailure AuthFailure::decoding()
{
    // A default-constructed AuthFailure already has Kind::decoding.
    return AuthFailure{};
}

AuthFailure AuthFailure::storage(KeychainError error)
{
    AuthFailure failure;
    failure.kind = Kind::storage;
    failure.keychain = error;
    return failure;
}

AuthFailure AuthFailure::from(AccountError error)
{
    AuthFailure failure;
    failure.kind = Kind::account;
    failure.account = std::move(error);
    return failure;
}

namespace {

bool gatewayStatus(int status)
{
    // The gateway statuses: bad gateway, service unavailable and gateway timeout.
    return status == 502 || status == 503 || status == 504;
}

} // namespace

bool AuthFailure::isDefiniteRefusal() const
{
    // Both tests must pass: a 401 with "session_expired" is a refusal, while a 429 or a 500 is
    // not, whatever the code.
    if (kind != Kind::auth || !(status == 400 || status == 401 || status == 403 || status == 404))
        return false;
    // Only what names the session or its user: a refused API key, a rate
    // limit or server trouble says nothing about the session.
    static const QStringList codes = {
        QStringLiteral("refresh_token_not_found"), QStringLiteral("refresh_token_already_used"),
        QStringLiteral("session_not_found"),       QStringLiteral("session_expired"),
        QStringLiteral("user_not_found"),          QStringLiteral("user_banned"),
        QStringLiteral("invalid_grant"),
    };
    return codes.contains(code);
}

AccountError AuthFailure::toAccountError() const
{
    switch (kind) {
    case Kind::account:
        // Relies on `account` having been set by from().
        return *account;
    case Kind::transport:
        // Another user's local server becomes its own error that carries the server's address.
        if (http && http->code == HttpError::Code::localServerOfAnotherUser)
            return AccountError::localBackendOfAnotherUser(http->server);
        return AccountError::network(http ? backendReach(*http) : BackendReach::network);
    case Kind::auth:
        // A 503 without a code becomes network(backendNotAnswering); a 503 that names a code goes
        // through mapAuthCode instead.
        if (code == QLatin1String("unknown") && gatewayStatus(status))
            return AccountError::network(BackendReach::backendNotAnswering);
        return mapAuthCode(code);
    case Kind::function:
        if (gatewayStatus(status))
            return AccountError::network(BackendReach::backendNotAnswering);
        return AccountError::unknown(QStringLiteral("account_error"));
    case Kind::decoding:
    case Kind::storage:
        return AccountError::unknown(QStringLiteral("account_error"));
    }
    return AccountError::unknown(QStringLiteral("account_error"));
}

QString AuthFailure::logDescription() const
{
    switch (kind) {
    case Kind::transport:
        // A transport failure without HttpError details is logged as the `other` code.
        return QStringLiteral("transport %1").arg(httpErrorCodeName(http ? http->code : HttpError::Code::other));
    case Kind::auth:
        return QStringLiteral("auth %1 %2").arg(status).arg(code);
    case Kind::function:
        return QStringLiteral("function status %1").arg(status);
    case Kind::decoding:
        return QStringLiteral("undecodable reply");
    case Kind::storage:
        return QStringLiteral("keychain %1").arg(keychain ? keychain->debugDescription() : QString());
    case Kind::account:
        return account ? account->debugDescription() : QString();
    }
    return {};
}

// Anything not listed becomes unknown("auth_error") and the original code is dropped, so
// "refresh_token_not_found" does not become notAuthenticated here.
AccountError mapAuthCode(const QString &code)
{
    if (code == QLatin1String("invalid_credentials"))
        return AccountError::invalidCredentials();
    if (code == QLatin1String("email_not_confirmed"))
        return AccountError::emailNotConfirmed();
    if (code == QLatin1String("user_already_exists") || code == QLatin1String("email_exists"))
        return AccountError::emailAlreadyRegistered();
    if (code == QLatin1String("session_not_found") || code == QLatin1String("session_expired"))
        return AccountError::notAuthenticated();
    return AccountError::unknown(QStringLiteral("auth_error"));
}

} // namespace solvane
