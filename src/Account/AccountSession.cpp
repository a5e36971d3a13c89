/*
 * Describes a session in one line: the user id is shown, the email and token only as presence
 * markers, and the expiry in UTC ISO format.
 */
#include "Account/AccountSession.h"

namespace solvane {

QString AccountSession::debugDescription() const
{
    return QStringLiteral("AccountSession(user %1, email %2, confirmed %3, token %4, expires %5)")
        .arg(userID, email ? QStringLiteral("<present>") : QStringLiteral("<none>"),
             emailConfirmed ? QStringLiteral("yes") : QStringLiteral("no"),
             accessToken.isEmpty() ? QStringLiteral("<empty>") : QStringLiteral("<private>"),
             expiresAt ? expiresAt->toUTC().toString(Qt::ISODate) : QStringLiteral("<none>"));
}

} // namespace solvane
