#pragma once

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
        // The backend could not be reached (or did not answer).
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
    static AccountError network() { return AccountError(Kind::network); }
    static AccountError localBackendOfAnotherUser(QString address)
    {
        return AccountError(Kind::localBackendOfAnotherUser, std::move(address));
    }

    Kind kind() const { return m_kind; }
    // The short machine-readable code of an `unknown` failure (e.g.
    // "auth_error"), the address of `localBackendOfAnotherUser`; empty for
    // the other kinds.
    const QString &code() const { return m_code; }

    // Equal when the kind is equal and, for `unknown`, the code too.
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
};

} // namespace solvane
