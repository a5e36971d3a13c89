#pragma once

#include "AIClient/BackendReach.h"

#include <QString>

namespace solvane {

// The one failure of the account module. Windows turn it into their own
// sentences; it carries no user-facing text.
class AccountError
{
public:
    enum class Kind {
        // Any failure without a case of its own; `code()` names its kind.
        unknown,
        // Nobody is signed in, or the backend no longer knows the session.
        notAuthenticated,
        // The e-mail address and password do not match an account.
        invalidCredentials,
        // The account's address is not confirmed yet.
        emailNotConfirmed,
        // Sign-up with an address that already has an account.
        emailAlreadyRegistered,
        // The backend could not be reached (or did not answer); `reach()`
        // tells whether the user's network or the backend was the cause.
        network,
        // The local backend's address is held by another user of this
        // computer: nothing was sent. `code()` is that address.
        localBackendOfAnotherUser,
    };

    static AccountError unknown(QString code) { return AccountError(Kind::unknown, std::move(code)); }
    static AccountError notAuthenticated() { return AccountError(Kind::notAuthenticated); }
    static AccountError invalidCredentials() { return AccountError(Kind::invalidCredentials); }
    static AccountError emailNotConfirmed() { return AccountError(Kind::emailNotConfirmed); }
    static AccountError emailAlreadyRegistered() { return AccountError(Kind::emailAlreadyRegistered); }
    static AccountError network(BackendReach reach = BackendReach::network)
    {
        AccountError error(Kind::network);
        error.m_reach = reach;
        return error;
    }
    static AccountError localBackendOfAnotherUser(QString address)
    {
        return AccountError(Kind::localBackendOfAnotherUser, std::move(address));
    }

    Kind kind() const { return m_kind; }
    // The short machine-readable code of an `unknown` failure (e.g.
    // "auth_error"), the address of `localBackendOfAnotherUser`; empty for
    // the other kinds.
    const QString &code() const { return m_code; }
    // Of a `network` failure: on whose side the backend was out of reach.
    BackendReach reach() const { return m_reach; }

    // Equal when the kind, the code and the reach are equal.
    bool operator==(const AccountError &) const = default;

    // "notAuthenticated", "unknown(auth_error)", ...
    QString debugDescription() const;

private:
    explicit AccountError(Kind kind, QString code = {})
        : m_kind(kind)
        , m_code(std::move(code))
    {
    }

    Kind m_kind;
    QString m_code;
    BackendReach m_reach = BackendReach::network;
};

} // namespace solvane
