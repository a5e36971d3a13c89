#pragma once

#include "Account/AccountConfig.h"
#include "Account/AccountService.h"
#include "Account/SupabaseAuthClient.h"

#include <memory>

namespace solvane {

class HttpClient;
class SessionKeychain;

// The account service of the hosted backend: every operation goes to its
// auth server (and the "delete-account" edge function) through one
// SupabaseAuthClient, whose session lives in the given SessionKeychain.
class SupabaseAccountService final : public AccountService
{
public:
    // Where every browser trip and e-mailed link comes back.
    static const QUrl &redirectURL();

    SupabaseAccountService(AccountConfig config, std::shared_ptr<HttpClient> http,
                           std::shared_ptr<SessionKeychain> keychain, SupabaseAuthClient::Options options = {});

    // Shared with profile sync, which reads its session and configuration.
    const std::shared_ptr<SupabaseAuthClient> &client() const { return m_client; }

    QCoro::Task<VoidResult> signUpEmail(QString email, QString password, QString name) override;
    QCoro::Task<VoidResult> signInEmail(QString email, QString password) override;
    QCoro::Task<VoidResult> resendSignUpCode(QString email) override;
    QCoro::Task<VoidResult> verifyEmailOTP(QString email, QString token) override;
    QCoro::Task<VoidResult> sendPasswordResetEmail(QString email) override;
    QCoro::Task<VoidResult> updatePassword(QString password) override;
    QCoro::Task<VoidResult> reauthenticate(QString currentPassword) override;
    QCoro::Task<VoidResult> sendReauthenticationCode() override;
    QCoro::Task<VoidResult> updatePasswordWithCode(QString password, QString code) override;
    QCoro::Task<VoidResult> signInApple(QString idToken, std::optional<QString> fullName) override;
    QCoro::Task<UrlResult> oAuthURL(AccountOAuthProvider provider) override;
    // Reading the keychain starts when the service is made; until it is read
    // this answers yes, and handleOAuthCallback() checks again after it.
    bool hasPendingCallback() const override;
    // Accepts only "io.solvane.app://auth-callback" links, and exchanges a
    // code only for a flow this application started.
    QCoro::Task<VoidResult> handleOAuthCallback(QUrl url) override;
    // Ends the session here in any case, then everywhere; a failure of the
    // server part is reported after the local sign-out.
    QCoro::Task<VoidResult> signOut() override;
    QCoro::Task<VoidResult> deleteAccount() override;
    QCoro::Task<VoidResult> deleteAccountWithCode(QString code) override;
    // Never fails: nothing when signed out (or refused by the server); the
    // stored session when the server cannot be reached.
    QCoro::Task<SessionResult> currentSession() override;
    QCoro::Task<TokenResult> accessToken(bool forceRefresh) override;
    using AccountService::accessToken;

    // The session record of a stored session.
    static AccountSession accountSession(const SupabaseSession &session);

private:
    // The deletion, with the mailed code as proof when one is given.
    QCoro::Task<VoidResult> deleteWith(std::optional<QString> code);

    std::shared_ptr<SupabaseAuthClient> m_client;
};

} // namespace solvane
