/*
 * Checks that AccountServiceProviders forwards token and user-ID requests to an AccountService,
 * and that AccountAccessTokenAdapter turns account errors into the access-token errors the AI
 * clients see. The local ScriptedService records each forceRefresh flag it receives. It answers
 * either with a preset error or with a token string naming the flag, so each test steers the
 * outcome by setting its optional error fields between calls. The user-ID test also uses
 * StubAccountService, whose session is swapped with setSession.
 */
#include "Account/AccountProviders.h"
#include "Account/StubAccountService.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::await;

namespace {

// Answers every token request with a failure or a token naming the flag.
class ScriptedService final : public AccountService
{
public:
    // When set, accessToken returns this error instead of a token; reset it to get tokens again.
    std::optional<AccountError> tokenError;
    // When set, currentSession fails with this error; otherwise it reports success with no
    // session.
    std::optional<AccountError> sessionError;
    // Every forceRefresh value passed to accessToken, in call order, so tests can check that the
    // flag reaches the service unchanged.
    std::vector<bool> tokenFlags;

    // The remaining account operations succeed at once with no effect.
    QCoro::Task<VoidResult> signUpEmail(QString, QString, QString) override { co_return Unit{}; }
    QCoro::Task<VoidResult> signInEmail(QString, QString) override { co_return Unit{}; }
    QCoro::Task<VoidResult> resendSignUpCode(QString) override { co_return Unit{}; }
    bool hasPendingCallback() const override { return false; }
    QCoro::Task<VoidResult> verifyEmailOTP(QString, QString) override { co_return Unit{}; }
    QCoro::Task<VoidResult> sendPasswordResetEmail(QString) override { co_return Unit{}; }
    QCoro::Task<VoidResult> updatePassword(QString) override { co_return Unit{}; }
    QCoro::Task<VoidResult> reauthenticate(QString) override { co_return Unit{}; }
    QCoro::Task<VoidResult> sendReauthenticationCode() override { co_return Unit{}; }
    QCoro::Task<VoidResult> updatePasswordWithCode(QString, QString) override { co_return Unit{}; }
    QCoro::Task<VoidResult> signInApple(QString, std::optional<QString>) override { co_return Unit{}; }
    QCoro::Task<UrlResult> oAuthURL(AccountOAuthProvider) override { co_return QUrl(); }
    QCoro::Task<VoidResult> handleOAuthCallback(QUrl) override { co_return Unit{}; }
    QCoro::Task<VoidResult> signOut() override { co_return Unit{}; }
    QCoro::Task<VoidResult> deleteAccount() override { co_return Unit{}; }
    QCoro::Task<VoidResult> deleteAccountWithCode(QString) override { co_return Unit{}; }
    QCoro::Task<SessionResult> currentSession() override
    {
        if (sessionError) {
            AccountError error = *sessionError;
            co_return error;
        }
        // An empty optional is success with no signed-in user, distinct from the failure above.
        co_return std::optional<AccountSession>();
    }
    QCoro::Task<TokenResult> accessToken(bool forceRefresh) override
    {
        tokenFlags.push_back(forceRefresh);
        if (tokenError) {
            AccountError error = *tokenError;
            co_return error;
        }
        // The token text encodes the flag: true gives "fresh" and false gives "current".
        co_return QString(forceRefresh ? "fresh" : "current");
    }
};

TEST(AccountProvidersTest, TokenProviderPassesTheFlagAndTheResultThrough)
{
    auto service = std::make_shared<ScriptedService>();
    auto providers = std::make_shared<AccountServiceProviders>(service);
    EXPECT_EQ(await(providers->accessToken(false)).value(), QStringLiteral("current"));
    EXPECT_EQ(await(providers->accessToken(true)).value(), QStringLiteral("fresh"));
    // Both calls reached the service, each with its own flag, in order.
    EXPECT_EQ(service->tokenFlags, (std::vector<bool>{false, true}));

    service->tokenError = AccountError::network();
    EXPECT_EQ(await(providers->accessToken(true)).error(), AccountError::network());

    // The AI clients tell a backend out of reach from a refused session,
    // and on whose side it was.
    AccountAccessTokenAdapter adapter(providers);
    // The network error is still set, so the adapter should report kind unreachable with reach
    // network and message "network".
    const AccessTokenResult adapted = await(adapter.accessToken(true));
    ASSERT_FALSE(adapted);
    EXPECT_EQ(adapted.error().kind, AccessTokenError::Kind::unreachable);
    EXPECT_EQ(adapted.error().reach, BackendReach::network);
    EXPECT_EQ(adapted.error().message, QStringLiteral("network"));
    // The adapter passes its forceRefresh argument through to the service.
    EXPECT_EQ(service->tokenFlags.back(), true);
    // A stopped local backend keeps its own reach, while notAuthenticated maps to failed rather
    // than unreachable.
    service->tokenError = AccountError::network(BackendReach::localBackendStopped);
    EXPECT_EQ(await(adapter.accessToken(false)).error().reach, BackendReach::localBackendStopped);
    service->tokenError = AccountError::notAuthenticated();
    EXPECT_EQ(await(adapter.accessToken(false)).error().kind, AccessTokenError::Kind::failed);

    service->tokenError.reset();
    EXPECT_EQ(await(adapter.accessToken(false)).value(), QStringLiteral("current"));
}

TEST(AccountProvidersTest, UserIDProviderGivesNothingWithoutSessionOrOnFailure)
{
    // The stub holds a signed-in session whose user ID the provider should return verbatim.
    auto stub = std::make_shared<StubAccountService>(
        AccountSession{QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"), std::nullopt, false,
                       QStringLiteral("t"), std::nullopt, {}},
        QUrl());
    AccountServiceProviders providers(stub);
    EXPECT_EQ(await(providers.userID()), std::optional<QString>(QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001")));
    // Without a session, userID yields nullopt.
    stub->setSession(std::nullopt);
    EXPECT_EQ(await(providers.userID()), std::nullopt);

    auto failing = std::make_shared<ScriptedService>();
    // A failing session lookup also yields nullopt rather than an error, the same result as being
    // signed out.
    failing->sessionError = AccountError::network();
    EXPECT_EQ(await(AccountServiceProviders(failing).userID()), std::nullopt);
}

} // namespace
