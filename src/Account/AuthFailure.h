#pragma once

#include "Account/AccountError.h"
#include "Platform/Http/HttpClient.h"
#include "Platform/Keychain/KeychainError.h"

#include <QString>
#include <optional>

namespace solvane {

// Why a call of the backend client failed, before it becomes an AccountError.
struct AuthFailure
{
    enum class Kind {
        // The request did not get an HTTP reply (offline, refused, timed out...).
        transport,
        // The auth server refused; `code` is its error code ("unknown" when
        // the reply named none).
        auth,
        // An edge function answered with an error status.
        function,
        // A reply that is not what the call expects.
        decoding,
        // The session storage failed.
        storage,
        // A failure already expressed as an account error.
        account,
    };

    Kind kind = Kind::decoding;
    int status = 0;
    QString code;
    std::optional<HttpError> http;
    std::optional<KeychainError> keychain;
    std::optional<AccountError> account;

    static AuthFailure transport(HttpError error);
    static AuthFailure authCode(int status, QString code);
    static AuthFailure function(int status);
    static AuthFailure decoding();
    static AuthFailure storage(KeychainError error);
    static AuthFailure from(AccountError error);

    // The auth server has said the session, its refresh token or its user is
    // no good. Anything else (offline, server trouble, rate limits, a refused
    // API key) keeps the session.
    bool isDefiniteRefusal() const;

    // What callers of the account service see. A gateway error without an
    // error code means the backend did not answer: `network`.
    AccountError toAccountError() const;
    // For the log: kind, status and error code only, never a value.
    QString logDescription() const;
};

// The account error of an auth server error code.
AccountError mapAuthCode(const QString &code);

} // namespace solvane
