#pragma once

#include "Account/AccountService.h"

#include <QStringList>
#include <QUrl>
#include <optional>

namespace solvane {

// An account service that talks to no backend: it holds the session it is
// given, answers the browser sign-in URL with a fixed URL and records the
// name of every account operation called, in order. Lives on the main
// thread; its state changes only inside its operations.
class StubAccountService final : public AccountService
{
public:
    StubAccountService(std::optional<AccountSession> session, QUrl oauthURL);

    // Names of the recorded operations, oldest first, repeats kept.
    QStringList calls() const { return m_calls; }
    // Replaces the stored session (nothing signs the user out).
    void setSession(std::optional<AccountSession> session);
    // deleteAccount() fails with `error` while one is set.
    void setDeleteAccountError(std::optional<AccountError> error);

    QCoro::Task<VoidResult> signUpEmail(QString email, QString password, QString name) override;
    QCoro::Task<VoidResult> signInEmail(QString email, QString password) override;
    QCoro::Task<VoidResult> resendSignUpCode(QString email) override;
    bool hasPendingCallback() const override { return false; }
    QCoro::Task<VoidResult> verifyEmailOTP(QString email, QString token) override;
    QCoro::Task<VoidResult> sendPasswordResetEmail(QString email) override;
    QCoro::Task<VoidResult> updatePassword(QString password) override;
    QCoro::Task<VoidResult> reauthenticate(QString currentPassword) override;
    QCoro::Task<VoidResult> sendReauthenticationCode() override;
    QCoro::Task<VoidResult> updatePasswordWithCode(QString password, QString code) override;
    QCoro::Task<VoidResult> signInApple(QString idToken, std::optional<QString> fullName) override;
    QCoro::Task<UrlResult> oAuthURL(AccountOAuthProvider provider) override;
    QCoro::Task<VoidResult> handleOAuthCallback(QUrl url) override;
    QCoro::Task<VoidResult> signOut() override;
    QCoro::Task<VoidResult> deleteAccount() override;
    QCoro::Task<VoidResult> deleteAccountWithCode(QString code) override;
    QCoro::Task<SessionResult> currentSession() override;
    QCoro::Task<TokenResult> accessToken(bool forceRefresh) override;
    using AccountService::accessToken;

private:
    QCoro::Task<VoidResult> record(const char *name);

    QStringList m_calls;
    std::optional<AccountSession> m_storedSession;
    QUrl m_oauthURL;
    std::optional<AccountError> m_deleteAccountError;
};

} // namespace solvane
