/*
 * Checks StubAccountService, a scripted AccountService for other tests. It starts from the session
 * and OAuth URL given to its constructor. For the operations exercised here it appends the
 * operation's name to calls() and leaves the session alone, except that signOut and a successful
 * deleteAccount clear it. currentSession and accessToken only read the session and are not
 * recorded. setSession and setDeleteAccountError change the stub's state between calls and are not
 * recorded either.
 */
#include "Account/StubAccountService.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::await;

namespace {

// oAuthURL hands back whatever URL the constructor got, so tests compare against this constant.
const QUrl kOAuthURL(QStringLiteral("https://example.com/authorize"));

// Builds the same signed-in session on every call, so session() == session() holds; only the token
// varies, which lets a replaced session be told apart by its token.
AccountSession session(const QString &token = QStringLiteral("tok-1"))
{
    return AccountSession{QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"), QStringLiteral("a@example.com"),
                          true, token, std::nullopt, {}};
}

TEST(StubAccountServiceTest, StartsWithNoCallsAndTheGivenSession)
{
    // accessToken returns the stored token whether or not a refresh is forced; the stub performs
    // no refresh of its own.
    StubAccountService signedIn(session(), kOAuthURL);
    EXPECT_TRUE(signedIn.calls().isEmpty());
    EXPECT_EQ(await(signedIn.currentSession()).value(), session());
    EXPECT_EQ(await(signedIn.accessToken()).value(), QStringLiteral("tok-1"));
    EXPECT_EQ(await(signedIn.accessToken(true)).value(), QStringLiteral("tok-1"));

    StubAccountService signedOut(std::nullopt, kOAuthURL);
    EXPECT_EQ(await(signedOut.currentSession()).value(), std::nullopt);
    // Without a session, both the default and the explicit non-forced form fail with
    // notAuthenticated rather than returning an empty token.
    EXPECT_EQ(await(signedOut.accessToken()).error(), AccountError::notAuthenticated());
    EXPECT_EQ(await(signedOut.accessToken(false)).error(), AccountError::notAuthenticated());
    EXPECT_TRUE(signedOut.calls().isEmpty()) << "reading the session is not recorded";
}

TEST(StubAccountServiceTest, RecordsEveryOperationInOrderWithoutChangingTheSession)
{
    StubAccountService stub(std::nullopt, kOAuthURL);
    EXPECT_TRUE(await(stub.signUpEmail(QStringLiteral("a@example.com"), QStringLiteral("pw"), QString())));
    EXPECT_TRUE(await(stub.signInEmail(QStringLiteral("a@example.com"), QStringLiteral("pw"))));
    EXPECT_EQ(await(stub.currentSession()).value(), std::nullopt) << "signing in makes no session";
    EXPECT_TRUE(await(stub.verifyEmailOTP(QStringLiteral("a@example.com"), QStringLiteral("123456"))));
    EXPECT_TRUE(await(stub.sendPasswordResetEmail(QStringLiteral("a@example.com"))));
    EXPECT_TRUE(await(stub.updatePassword(QStringLiteral("pw2"))));
    EXPECT_TRUE(await(stub.signInApple(QStringLiteral("id"), std::nullopt)));
    // oAuthURL is recorded like the other operations even though it only returns the configured
    // URL.
    EXPECT_EQ(await(stub.oAuthURL(AccountOAuthProvider::google)).value(), kOAuthURL);
    EXPECT_TRUE(await(stub.handleOAuthCallback(QUrl(QStringLiteral("io.solvane.app://auth-callback?code=x")))));
    // A repeated signInEmail, even with empty credentials, succeeds and is recorded again, so
    // calls() keeps duplicates in call order.
    EXPECT_TRUE(await(stub.signInEmail(QString(), QString())));
    EXPECT_EQ(stub.calls(), (QStringList{"signUpEmail", "signInEmail", "verifyEmailOTP", "sendPasswordResetEmail",
                                         "updatePassword", "signInApple", "oAuthURL", "handleOAuthCallback",
                                         "signInEmail"}));
}

TEST(StubAccountServiceTest, SignOutClearsTheSession)
{
    StubAccountService stub(session(), kOAuthURL);
    EXPECT_TRUE(await(stub.signOut()));
    // With the session cleared, even a forced token request fails with notAuthenticated.
    EXPECT_EQ(await(stub.accessToken(true)).error(), AccountError::notAuthenticated());
    EXPECT_EQ(stub.calls(), QStringList{"signOut"});
}

TEST(StubAccountServiceTest, DeleteAccountFailsWithTheSetErrorAndKeepsTheSession)
{
    StubAccountService stub(session(), kOAuthURL);
    // While a delete error is set, deleteAccount returns that error and keeps the session; the
    // failed call is still recorded.
    stub.setDeleteAccountError(AccountError::network());
    EXPECT_EQ(await(stub.deleteAccount()).error(), AccountError::network());
    EXPECT_EQ(stub.calls(), QStringList{"deleteAccount"});
    EXPECT_EQ(await(stub.currentSession()).value(), session());

    // Clearing the error makes the next delete succeed and clear the session, giving two recorded
    // deleteAccount entries.
    stub.setDeleteAccountError(std::nullopt);
    EXPECT_TRUE(await(stub.deleteAccount()));
    EXPECT_EQ(await(stub.currentSession()).value(), std::nullopt);
    EXPECT_EQ(stub.calls(), (QStringList{"deleteAccount", "deleteAccount"}));
}

TEST(StubAccountServiceTest, SetSessionReplacesWhatIsReturned)
{
    StubAccountService stub(std::nullopt, kOAuthURL);
    // setSession swaps what currentSession and accessToken return, without touching calls().
    stub.setSession(session(QStringLiteral("tok-2")));
    EXPECT_EQ(await(stub.accessToken()).value(), QStringLiteral("tok-2"));
    stub.setSession(std::nullopt);
    EXPECT_EQ(await(stub.currentSession()).value(), std::nullopt);
    EXPECT_TRUE(stub.calls().isEmpty());
}

} // namespace
