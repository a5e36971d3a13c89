#pragma once

#include "Account/AccountError.h"
#include "Account/AccountOAuthProvider.h"
#include "Account/AccountSession.h"
#include "Foundation/Result.h"

#include <QString>
#include <QUrl>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Everything the application does with the user's account goes through this
// interface. Operations run as coroutines on the main thread and may overlap;
// every failure is an AccountError.
class AccountService
{
public:
    using VoidResult = Result<Unit, AccountError>;
    using UrlResult = Result<QUrl, AccountError>;
    using TokenResult = Result<QString, AccountError>;
    using SessionResult = Result<std::optional<AccountSession>, AccountError>;

    virtual ~AccountService() = default;

    // The codes of `AccountError::unknown` that callers tell apart.
    static QString rateLimitedCode() { return QStringLiteral("rate_limited"); }
    static QString invalidCodeCode() { return QStringLiteral("invalid_code"); }

    // Creates an account; the user then confirms the address with the
    // e-mailed code. A `name` that is not empty is kept as the user's
    // metadata ("name"), from which the backend fills the profile's name.
    virtual QCoro::Task<VoidResult> signUpEmail(QString email, QString password, QString name) = 0;
    virtual QCoro::Task<VoidResult> signInEmail(QString email, QString password) = 0;
    // Mails a new confirmation code to an address whose sign-up is not
    // confirmed yet; it also ends the wait that wrong codes began. Mailing
    // again too soon is unknown(rateLimitedCode()).
    virtual QCoro::Task<VoidResult> resendSignUpCode(QString email) = 0;
    // Confirms the address with the six-digit code and signs the user in. A
    // wrong or expired code is unknown(invalidCodeCode()); after too many
    // wrong ones every code is unknown(rateLimitedCode()) until a new one is
    // mailed.
    virtual QCoro::Task<VoidResult> verifyEmailOTP(QString email, QString token) = 0;
    // The backend mails a reset link that leads back to the application.
    virtual QCoro::Task<VoidResult> sendPasswordResetEmail(QString email) = 0;
    // Replaces the signed-in user's password.
    virtual QCoro::Task<VoidResult> updatePassword(QString password) = 0;
    // Proves that the person at the computer knows the signed-in user's
    // password: signs that user's address in again and keeps the new session
    // only when it is the same user. A wrong password is invalidCredentials,
    // too many attempts unknown(rateLimitedCode()).
    virtual QCoro::Task<VoidResult> reauthenticate(QString currentPassword) = 0;
    // Mails the signed-in user a six-digit code that allows one password
    // change, for accounts without a password of their own.
    virtual QCoro::Task<VoidResult> sendReauthenticationCode() = 0;
    // Replaces the password with the mailed code as proof. A wrong code is
    // unknown(invalidCodeCode()), too many unknown(rateLimitedCode()).
    virtual QCoro::Task<VoidResult> updatePasswordWithCode(QString password, QString code) = 0;
    // Sign-in with an Apple identity token (nothing in the application starts it).
    virtual QCoro::Task<VoidResult> signInApple(QString idToken, std::optional<QString> fullName) = 0;
    // The page to open in the browser; it ends at the application's callback URL.
    virtual QCoro::Task<UrlResult> oAuthURL(AccountOAuthProvider provider) = 0;
    // Whether this application started a browser sign-in or a password reset
    // whose link it still expects; a link that arrives without one was not
    // asked for here.
    virtual bool hasPendingCallback() const = 0;
    // Completes a browser sign-in or an e-mailed link delivered to the application.
    virtual QCoro::Task<VoidResult> handleOAuthCallback(QUrl url) = 0;
    virtual QCoro::Task<VoidResult> signOut() = 0;
    // Deletes the account on the backend and ends the session here. The
    // backend asks the proof a password change asks: a sign-in of the last
    // minutes (reauthenticate() just before does it), else the deletion is
    // unknown(invalidCodeCode()).
    virtual QCoro::Task<VoidResult> deleteAccount() = 0;
    // The same with the mailed code (sendReauthenticationCode()) as proof. A
    // wrong code is unknown(invalidCodeCode()), too many unknown(rateLimitedCode()).
    virtual QCoro::Task<VoidResult> deleteAccountWithCode(QString code) = 0;
    // The current session; nothing when nobody is signed in.
    virtual QCoro::Task<SessionResult> currentSession() = 0;
    // The current session's access token; `forceRefresh` refreshes the session
    // with the backend first, so the token is a fresh one.
    virtual QCoro::Task<TokenResult> accessToken(bool forceRefresh) = 0;

    // The same as accessToken(false).
    QCoro::Task<TokenResult> accessToken() { return accessToken(false); }
};

} // namespace solvane
