/*
 * Turns an AccountError into short text that is fit for the log, and into the notice shown when a
 * save fails. Known kinds are written by name. Unknown ones add the error's code only when that
 * code is a short plain identifier. The notice reads the backend's reach only from network errors.
 */
#include "Settings/SettingsFailureText.h"

#include "AIClient/BackendReach.h"
#include "Account/AccountError.h"

#include <QRegularExpression>

namespace solvane {

QString settingsFailureText(const AccountError &error)
{
    // Each named kind returns its own name; unknown breaks out to the code check below.
    switch (error.kind()) {
    case AccountError::Kind::notAuthenticated:
        return QStringLiteral("notAuthenticated");
    case AccountError::Kind::invalidCredentials:
        return QStringLiteral("invalidCredentials");
    case AccountError::Kind::emailNotConfirmed:
        return QStringLiteral("emailNotConfirmed");
    case AccountError::Kind::emailAlreadyRegistered:
        return QStringLiteral("emailAlreadyRegistered");
    case AccountError::Kind::network:
        return QStringLiteral("network");
    case AccountError::Kind::localBackendOfAnotherUser:
        return QStringLiteral("localBackendOfAnotherUser");
    case AccountError::Kind::unknown:
        break;
    }
    // The code can come from a server's reply: only a short identifier is
    // written out.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]{1,40}$"));
    // For example, "http_503" gives "unknown(http_503)". An empty code, one of 41 characters, or
    // one that contains a space or a slash gives plain "unknown".
    if (plain.match(error.code()).hasMatch())
        return QStringLiteral("unknown(%1)").arg(error.code());
    return QStringLiteral("unknown");
}

QString saveFailedNotice(const std::optional<AccountError> &error)
{
    // A reach is read only from a network error. Any other error, or no error at all, passes
    // BackendReach::network.
    const BackendReach reach =
        error && error->kind() == AccountError::Kind::network ? error->reach() : BackendReach::network;
    return BackendReachText::failure(QStringLiteral("Couldn't save."), QStringLiteral("Check your connection."), reach);
}

} // namespace solvane
