#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace solvane {

// The signed-in user and the credentials of the current session. A plain
// value; copies cross tasks and threads freely.
struct AccountSession
{
    // The backend user's UUID as 36 upper-case characters (8-4-4-4-12).
    QString userID;
    // Absent when the account has no e-mail address.
    std::optional<QString> email;
    // Whether the address has been confirmed; an unconfirmed session does not
    // count as signed in for the sign-in gate.
    bool emailConfirmed = false;
    // The bearer token of every backend request of this user.
    QString accessToken;
    // When the access token expires; absent when unknown.
    std::optional<QDateTime> expiresAt;
    // How the user signs in ("email", "google", "apple"); empty when unknown.
    QStringList providers;

    bool operator==(const AccountSession &) const = default;

    // Whether the account has a password of its own: it was made with an
    // address and password, or nothing says otherwise.
    bool hasPassword() const { return providers.isEmpty() || providers.contains(QStringLiteral("email")); }

    // For test output and diagnostics: the token is never part of it.
    QString debugDescription() const;
};

} // namespace solvane
