// The backend account service against the local backend over real HTTP.
#include "Foundation/TestWallClock.h"
#include "Account/InMemorySessionKeychain.h"
#include "Account/SupabaseAccountService.h"
#include "SignedInBackend.h"
#include "Platform/Http/QtHttpClient.h"
#include "Foundation/RecordingLogSink.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::LocalBackend;
using solvane::test::awaitWithin;

namespace {

// Counts what the service sends, on its way to the real server.
class CountingHttpClient final : public HttpClient
{
public:
    // Wraps the real client so every request still reaches the local backend.
    explicit CountingHttpClient(std::shared_ptr<HttpClient> inner)
        : m_inner(std::move(inner))
    {
    }

    QCoro::Task<Result<std::unique_ptr<HttpResponse>, HttpError>> open(HttpRequest request,
                                                                       CancellationToken token) override
    {
        // A request counts as a refresh when its URL query has grant_type=refresh_token; every
        // request is counted once in requests.
        if (QUrlQuery(request.url).queryItemValue(QStringLiteral("grant_type")) == QLatin1String("refresh_token"))
            ++refreshRequests;
        ++requests;
        return m_inner->open(std::move(request), std::move(token));
    }

    // Public, so tests can assert how many requests and refreshes reached the server.
    int requests = 0;
    int refreshRequests = 0;

private:
    std::shared_ptr<HttpClient> m_inner;
};

// The tag plus the first 12 hex digits of a random UUID, so tests sharing the backend never
// collide on an address.
QString uniqueEmail(const char *tag)
{
    return QStringLiteral("%1-%2@example.com").arg(QLatin1String(tag), QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// The password of every confirmed user here; the teardown checks that it never reaches the log.
const QString kPassword = QStringLiteral("correct horse battery");

// A fresh local backend for each test. The real HTTP client sits behind the counter, and an
// in-memory keychain outlives every service that make() builds.
struct AccountBackend : ::testing::Test
{
    // The server's time stands still until a test moves it past a second
    // (tokens issued within one second are identical).
    std::unique_ptr<LocalBackend> backend =
        std::make_unique<LocalBackend>(QStringList{QStringLiteral("--test-clock")});
    std::shared_ptr<CountingHttpClient> http = std::make_shared<CountingHttpClient>(std::make_shared<QtHttpClient>());
    // Shared by every service make() builds, so a replacement service reads the session the
    // previous one stored.
    std::shared_ptr<InMemorySessionKeychain> keychain = std::make_shared<InMemorySessionKeychain>();
    // Added to the wall clock the service sees.
    qint64 skewSeconds = 0;
    // Filled in SetUp from the running backend's address and key.
    AccountConfig config;
    std::unique_ptr<SupabaseAccountService> service;

    std::shared_ptr<RecordingLogSink> logSink = std::make_shared<RecordingLogSink>();
    // The sink in place before this test, put back in TearDown.
    std::shared_ptr<LogSink> previousSink;

    // The recording sink goes in before anything runs, so every message is captured; an ASSERT
    // failure here skips the test body.
    void SetUp() override
    {
        previousSink = Log::setSink(logSink);
        ASSERT_TRUE(backend->isRunning()) << backend->log().toStdString();
        config = AccountConfig{QUrl(backend->url()), backend->publishableKey()};
        service = make();
    }

    // Whatever the road, no password, address, token or code reaches the log.
    void TearDown() override
    {
        // Restored first, so the previous sink is back even if a check below fails.
        Log::setSink(previousSink);
        EXPECT_FALSE(logSink->messages().isEmpty()) << "every road here signs in, which is logged";
        for (const QString &message : logSink->messages()) {
            // Each message is matched against each marker, and a hit prints the offending message.
            for (const QString &secret : {kPassword, QStringLiteral("@example.com"), QStringLiteral("eyJ"),
                                          QStringLiteral("new password"), QStringLiteral("code=")})
                EXPECT_FALSE(message.contains(secret)) << message.toStdString();
        }
    }

    // Builds a new service over the same config, HTTP client and keychain. Its wall clock adds
    // skewSeconds at each reading, so changing skewSeconds later moves the clock of a service
    // already built.
    std::unique_ptr<SupabaseAccountService> make()
    {
        SupabaseAuthOptions options = test::SignedInBackend::accountOptions();
        options.wallClock = TestWallClock::reading([this] { return QDateTime::currentDateTimeUtc().addSecs(skewSeconds); });
        return std::make_unique<SupabaseAccountService>(config, http, keychain, options);
    }

    // The latest mail to an address.
    QJsonObject lastMail(const QString &email) const
    {
        const QJsonArray mails = backend->mailbox(email);
        // An empty object when no mail has arrived, so value lookups give empty strings instead of
        // failing.
        return mails.isEmpty() ? QJsonObject() : mails.last().toObject();
    }

    // Follows an address of the backend without following its redirect, as
    // a browser's first hop; gives the Location it answers with.
    QUrl location(const QUrl &url, const QByteArray &method = "GET", const QByteArray &form = {}) const
    {
        // Path and query are sent fully encoded, so the backend receives the link exactly as it
        // was mailed.
        QString target = url.path(QUrl::FullyEncoded);
        if (url.hasQuery())
            target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
        const auto reply = backend->send(method, target, form, {},
                                         {{"Content-Type", "application/x-www-form-urlencoded"}});
        // A missing Location header yields an empty QUrl.
        return QUrl(QString::fromUtf8(reply.header("Location")));
    }

    LocalBackend::User confirmedUser()
    {
        auto user = backend->createConfirmedUser(uniqueEmail("user"), kPassword);
        // An EXPECT, since this helper returns a value; on failure it returns an empty User and
        // the test fails further on.
        EXPECT_TRUE(user);
        return user.value_or(LocalBackend::User{});
    }

    // Whether the backend still accepts the access token.
    int userStatus(const QString &accessToken) const
    {
        // 200 while the token is valid; any other status means the server refused it.
        return backend->send("GET", QStringLiteral("/auth/v1/user"), {}, accessToken).status;
    }

    // Blocks until currentSession completes and unwraps it to the optional session.
    std::optional<AccountSession> current(SupabaseAccountService &s) { return awaitWithin(s.currentSession()).value(); }
};

TEST_F(AccountBackend, SignUpConfirmWithTheMailedCodeThenSignedIn)
{
    const QString email = uniqueEmail("signup");
    ASSERT_TRUE(awaitWithin(service->signUpEmail(email, kPassword, QStringLiteral("Ada Lovelace"))));
    EXPECT_EQ(current(*service), std::nullopt) << "confirmation is on: no session yet";
    EXPECT_EQ(awaitWithin(service->signInEmail(email, kPassword)).error(), AccountError::emailNotConfirmed());

    // The backend's mailbox exposes the six-digit code that was mailed.
    const QString code = lastMail(email).value("code").toString();
    ASSERT_EQ(code.size(), 6);
    // The wrong code is whichever of two constants differs from the real one, so it can never be
    // right by chance.
    EXPECT_EQ(awaitWithin(service->verifyEmailOTP(email, QStringLiteral("000000") == code ? "111111" : "000000")).error(),
              AccountError::unknown(AccountService::invalidCodeCode()));
    ASSERT_TRUE(awaitWithin(service->verifyEmailOTP(email, code)));
    const auto session = current(*service);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->emailConfirmed);
    EXPECT_EQ(session->email, std::optional<QString>(email));
    // The user ID comes back as an uppercase 36-character UUID; the profile query lowercases it
    // again.
    EXPECT_EQ(session->userID, session->userID.toUpper());
    EXPECT_EQ(session->userID.size(), 36);
    EXPECT_EQ(userStatus(session->accessToken), 200);
    // The name given at sign-up is the profile's name.
    const auto profile = backend->send("GET", QStringLiteral("/rest/v1/profiles?select=name&id=eq.") + session->userID.toLower(),
                                       {}, session->accessToken);
    // The REST query returns an array of rows; the first row's name must be the one given at
    // sign-up.
    EXPECT_EQ(QJsonDocument::fromJson(profile.body).array().at(0).toObject().value("name").toString(), "Ada Lovelace")
        << profile.body.toStdString();

    // The address is taken now; a weak password is the server's own refusal.
    EXPECT_EQ(awaitWithin(service->signUpEmail(email, kPassword, QString())).error(), AccountError::emailAlreadyRegistered());
    // A five-digit password is refused by the server and surfaces only as a generic auth_error.
    EXPECT_EQ(awaitWithin(service->signUpEmail(uniqueEmail("weak"), "12345", QString())).error(), AccountError::unknown("auth_error"));
}

TEST_F(AccountBackend, AfterTooManyWrongCodesANewSignUpCodeStartsTheCountAfresh)
{
    const QString email = uniqueEmail("codes");
    ASSERT_TRUE(awaitWithin(service->signUpEmail(email, kPassword, QString())));
    const QString first = lastMail(email).value("code").toString();
    const QString wrong = first == "000000" ? "111111" : "000000";
    // After five wrong tries even the right code fails as rate-limited.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(awaitWithin(service->verifyEmailOTP(email, wrong)).error(),
                  AccountError::unknown(AccountService::invalidCodeCode()));
    EXPECT_EQ(awaitWithin(service->verifyEmailOTP(email, first)).error(),
              AccountError::unknown(AccountService::rateLimitedCode()))
        << "the code is void";

    // A new code only a minute after the last mail, and it clears the count.
    EXPECT_EQ(awaitWithin(service->resendSignUpCode(email)).error(), AccountError::unknown(AccountService::rateLimitedCode()));
    // A resend is refused until the backend clock moves 60 seconds past the last mail.
    ASSERT_TRUE(backend->advanceClock(std::chrono::seconds(60)));
    ASSERT_TRUE(awaitWithin(service->resendSignUpCode(email)));
    const QString second = lastMail(email).value("code").toString();
    ASSERT_EQ(second.size(), 6);
    const QString wrongAgain = second == "000000" ? "111111" : "000000";
    // Four wrong tries, one fewer than the lockout, must leave the new code usable, which shows
    // the count was reset.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(awaitWithin(service->verifyEmailOTP(email, wrongAgain)).error(),
                  AccountError::unknown(AccountService::invalidCodeCode()));
    ASSERT_TRUE(awaitWithin(service->verifyEmailOTP(email, second)));
    EXPECT_TRUE(current(*service)->emailConfirmed);
}

TEST_F(AccountBackend, SignInWrongPasswordAndUnknownAddress)
{
    const auto user = confirmedUser();
    // A wrong password and an unknown address give the same invalidCredentials error.
    EXPECT_EQ(awaitWithin(service->signInEmail(user.email, "wrong password")).error(), AccountError::invalidCredentials());
    EXPECT_EQ(awaitWithin(service->signInEmail(uniqueEmail("nobody"), kPassword)).error(),
              AccountError::invalidCredentials());
    EXPECT_EQ(current(*service), std::nullopt);
    // Without a session, forced and unforced token requests fail alike.
    EXPECT_EQ(awaitWithin(service->accessToken(false)).error(), AccountError::notAuthenticated());
    EXPECT_EQ(awaitWithin(service->accessToken(true)).error(), AccountError::notAuthenticated());

    ASSERT_TRUE(awaitWithin(service->signInEmail(user.email, kPassword)));
    // The session's user ID is the backend's id in uppercase.
    EXPECT_EQ(current(*service)->userID, user.id.toUpper());
}

TEST_F(AccountBackend, SessionSurvivesARestartOfTheServiceAndRefreshesWhenExpired)
{
    const auto user = confirmedUser();
    ASSERT_TRUE(awaitWithin(service->signInEmail(user.email, kPassword)));
    const QString first = awaitWithin(service->accessToken()).value();

    // A new service over the same keychain restores the session without sending a refresh.
    service = make();
    const auto restored = current(*service);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->accessToken, first);
    EXPECT_EQ(http->refreshRequests, 0);

    // An hour later the token has expired; reading the session refreshes it.
    ASSERT_TRUE(backend->advanceClock(std::chrono::milliseconds(1100)));
    // Only the service's clock jumps an hour, so the service treats its token as expired while the
    // server still accepts it.
    skewSeconds = 3600;
    const auto refreshed = current(*service);
    ASSERT_TRUE(refreshed);
    EXPECT_NE(refreshed->accessToken, first);
    EXPECT_EQ(http->refreshRequests, 1);
    EXPECT_EQ(userStatus(refreshed->accessToken), 200);

    // A forced refresh makes a request even with a valid token.
    skewSeconds = 0;
    // Another second on the server, so the forced token is also new.
    ASSERT_TRUE(backend->advanceClock(std::chrono::milliseconds(1100)));
    const QString forced = awaitWithin(service->accessToken(true)).value();
    EXPECT_NE(forced, refreshed->accessToken);
    // The count is cumulative: one refresh from the expiry, one from the forced call.
    EXPECT_EQ(http->refreshRequests, 2);
    EXPECT_EQ(userStatus(forced), 200);
}

TEST_F(AccountBackend, ConcurrentForcedRefreshesShareOneRequest)
{
    const auto user = confirmedUser();
    ASSERT_TRUE(awaitWithin(service->signInEmail(user.email, kPassword)));
    const QString before = awaitWithin(service->accessToken()).value();
    // The server's time passes a second, so the shared refreshed token differs from the one
    // before.
    ASSERT_TRUE(backend->advanceClock(std::chrono::milliseconds(1100)));

    // Eight forced calls are all started before the test waits, and each stores its result through
    // storeResult.
    constexpr int kCallers = 8;
    std::vector<std::optional<AccountService::TokenResult>> results(kCallers);
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < kCallers; ++i)
        running.push_back(test::storeResult(service->accessToken(true), results[i]));
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(results.begin(), results.end(), [](const auto &r) { return r.has_value(); });
    }));
    // Only one refresh request reached the server, and every caller got the same token.
    EXPECT_EQ(http->refreshRequests, 1);
    for (const auto &result : results) {
        ASSERT_TRUE(result->ok()) << result->error().debugDescription().toStdString();
        EXPECT_EQ(result->value(), results.front()->value());
    }
    EXPECT_NE(results.front()->value(), before);
    // A second use of the rotated refresh token would have ended the session.
    EXPECT_TRUE(awaitWithin(service->accessToken(true)));
    // A later forced refresh sends a second request with the rotated token and still succeeds.
    EXPECT_EQ(http->refreshRequests, 2);
}

TEST_F(AccountBackend, PasswordResetThroughTheMailedLinkEndsInANewPassword)
{
    const auto user = confirmedUser();
    EXPECT_FALSE(service->hasPendingCallback());
    ASSERT_TRUE(awaitWithin(service->sendPasswordResetEmail(user.email)));
    // Asking for the reset mail leaves a pending callback for the mailed link to complete.
    EXPECT_TRUE(service->hasPendingCallback());
    const QUrl link(lastMail(user.email).value("link").toString());
    ASSERT_TRUE(link.isValid());

    // A restart between asking and clicking keeps the pending flow, and the
    // new service knows of it before any operation.
    service = make();
    // Polled, so it may turn true shortly after construction, but no service call is made first.
    EXPECT_TRUE(test::waitUntil([&] { return service->hasPendingCallback(); }));
    // The backend answers the mailed link with a redirect to the app scheme carrying a code.
    const QUrl callback = location(link);
    ASSERT_EQ(callback.scheme(), "io.solvane.app") << callback.toString().toStdString();
    ASSERT_TRUE(QUrlQuery(callback).hasQueryItem("code"));
    // Completing the callback signs in as the user whose password is being reset.
    ASSERT_TRUE(awaitWithin(service->handleOAuthCallback(callback)));
    EXPECT_EQ(current(*service)->userID, user.id.toUpper());

    ASSERT_TRUE(awaitWithin(service->updatePassword("a brand new password")));
    // Setting the same password twice is refused with the generic auth_error.
    EXPECT_EQ(awaitWithin(service->updatePassword("a brand new password")).error(), AccountError::unknown("auth_error"))
        << "same password";
    // The backend itself confirms that the old password fails and the new one works.
    EXPECT_FALSE(backend->signIn(user.email, kPassword));
    EXPECT_TRUE(backend->signIn(user.email, "a brand new password"));
}

TEST_F(AccountBackend, GoogleSignInThroughTheConsentPageAndForgedLinksChangeNothing)
{
    const auto user = confirmedUser();
    ASSERT_TRUE(awaitWithin(service->signInEmail(user.email, kPassword)));

    // Another process on this machine runs a browser sign-in of its own and
    // hands us its link: we have no flow waiting, so it is refused.
    auto other = std::make_unique<SupabaseAccountService>(config, http, std::make_shared<InMemorySessionKeychain>(),
                                                          test::SignedInBackend::accountOptions());
    // The other service starts a Google flow; the state from its consent redirect is used to forge
    // a callback for a different account.
    const QUrl otherStart = awaitWithin(other->oAuthURL(AccountOAuthProvider::google)).value();
    const QUrl otherConsent = location(otherStart);
    const QString otherState = QUrlQuery(otherConsent).queryItemValue("state");
    const QUrl forged(QString::fromUtf8(backend->consent(otherState, "intruder@example.com").header("Location")));
    ASSERT_TRUE(QUrlQuery(forged).hasQueryItem("code")) << forged.toString().toStdString();
    // Our service has no flow waiting, so the forged code is refused and the existing session
    // stays.
    EXPECT_EQ(awaitWithin(service->handleOAuthCallback(forged)).error(), AccountError::unknown("no_pending_flow"));
    EXPECT_EQ(current(*service)->email, std::optional<QString>(user.email));

    // Our own browser sign-in.
    const QUrl start = awaitWithin(service->oAuthURL(AccountOAuthProvider::google)).value();
    const QUrlQuery startQuery(start);
    // The start URL targets the authorize endpoint with an s256 code challenge method and the
    // app's callback as redirect.
    EXPECT_EQ(start.path(), "/auth/v1/authorize");
    EXPECT_EQ(startQuery.queryItemValue("provider"), "google");
    EXPECT_EQ(startQuery.queryItemValue("redirect_to", QUrl::FullyDecoded), "io.solvane.app://auth-callback");
    EXPECT_EQ(startQuery.queryItemValue("code_challenge_method"), "s256");
    const QUrl consent = location(start);
    // The backend redirects to its own consent page; consenting there with a new address yields
    // the callback link.
    ASSERT_EQ(consent.path(), "/_local/google-consent");
    const QString email = uniqueEmail("google");
    const QUrl callback(
        QString::fromUtf8(backend->consent(QUrlQuery(consent).queryItemValue("state"), email).header("Location")));
    ASSERT_TRUE(awaitWithin(service->handleOAuthCallback(callback)));
    const auto session = current(*service);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->email, std::optional<QString>(email));
    // A Google sign-in counts as email-confirmed.
    EXPECT_TRUE(session->emailConfirmed);

    // The same link again, and the other flow's link, find nothing pending.
    EXPECT_EQ(awaitWithin(service->handleOAuthCallback(callback)).error(), AccountError::unknown("no_pending_flow"));
    EXPECT_EQ(current(*service)->email, std::optional<QString>(email));

    // Cancelling on the consent page comes back as an error link.
    ASSERT_TRUE(awaitWithin(service->oAuthURL(AccountOAuthProvider::google)));
    // Posting action=deny with that state to the consent page returns an error callback.
    const QUrl denied = location(QUrl(backend->url() + "/_local/google-consent"), "POST",
                                 "state=" + QUrlQuery(location(awaitWithin(service->oAuthURL(AccountOAuthProvider::google)).value()))
                                                .queryItemValue("state")
                                                .toUtf8()
                                     + "&action=deny");
    // The denial maps to auth_error, and the signed-in session is left unchanged.
    EXPECT_EQ(awaitWithin(service->handleOAuthCallback(denied)).error(), AccountError::unknown("auth_error"));
    EXPECT_EQ(current(*service)->email, std::optional<QString>(email));
}

TEST_F(AccountBackend, SignOutEndsTheSessionHereAndOnTheServer)
{
    const auto user = confirmedUser();
    ASSERT_TRUE(awaitWithin(service->signInEmail(user.email, kPassword)));
    const QString token = awaitWithin(service->accessToken()).value();
    ASSERT_TRUE(awaitWithin(service->signOut()));
    EXPECT_EQ(current(*service), std::nullopt);
    // No stored session is left behind.
    EXPECT_EQ(keychain->size(), 0u);
    // The server now refuses the token the service held.
    EXPECT_NE(userStatus(token), 200);
    EXPECT_NE(userStatus(user.accessToken), 200) << "global: the fixture's own session ended too";
}

TEST_F(AccountBackend, OfflineKeepsTheSessionAndSignOutStillSignsOutHere)
{
    const auto user = confirmedUser();
    ASSERT_TRUE(awaitWithin(service->signInEmail(user.email, kPassword)));
    // A reset is requested while online, so a pending callback exists before the backend goes
    // away.
    ASSERT_TRUE(awaitWithin(service->sendPasswordResetEmail(user.email)));
    const QUrl resetCallback = location(QUrl(lastMail(user.email).value("link").toString()));
    ASSERT_TRUE(QUrlQuery(resetCallback).hasQueryItem("code"));
    // Destroying the backend stops it; later requests find the connection refused.
    backend.reset();
    // Gone: the connection is refused, and the user is told the server does not answer.
    const AccountError down = AccountError::network(BackendReach::backendNotAnswering);

    // A fresh service with an hour of skew sees an expired token and has to try a refresh.
    service = make();
    skewSeconds = 3600;
    const auto offline = current(*service);
    ASSERT_TRUE(offline) << "a launch without a network still finds the user signed in";
    EXPECT_EQ(offline->email, std::optional<QString>(user.email));
    // Every call that needs the server fails with the same backendNotAnswering error.
    EXPECT_EQ(awaitWithin(service->accessToken()).error(), down);
    EXPECT_EQ(awaitWithin(service->accessToken(true)).error(), down);
    EXPECT_EQ(awaitWithin(service->signInEmail(user.email, kPassword)).error(), down);
    EXPECT_EQ(awaitWithin(service->sendPasswordResetEmail(user.email)).error(), down);
    EXPECT_EQ(awaitWithin(service->signUpEmail(uniqueEmail("offline"), kPassword, QString())).error(), down);
    EXPECT_EQ(awaitWithin(service->verifyEmailOTP(user.email, "123456")).error(), down);
    EXPECT_EQ(awaitWithin(service->resendSignUpCode(user.email)).error(), down);
    EXPECT_EQ(awaitWithin(service->updatePassword("another password")).error(), down);
    EXPECT_EQ(awaitWithin(service->signInApple("id-token", std::nullopt)).error(), down);
    EXPECT_EQ(awaitWithin(service->deleteAccount()).error(), down);
    ASSERT_TRUE(service->hasPendingCallback());
    // The callback fails for lack of a server, yet the pending flow is kept.
    EXPECT_EQ(awaitWithin(service->handleOAuthCallback(resetCallback)).error(), down);
    EXPECT_TRUE(service->hasPendingCallback()) << "the link can be opened again once online";
    ASSERT_TRUE(current(*service)) << "still signed in";

    EXPECT_TRUE(awaitWithin(service->oAuthURL(AccountOAuthProvider::google))) << "built here, nothing sent";

    // signOut reports the failed server call but still clears the local session, after which token
    // requests give notAuthenticated.
    EXPECT_EQ(awaitWithin(service->signOut()).error(), down);
    EXPECT_EQ(current(*service), std::nullopt);
    EXPECT_EQ(awaitWithin(service->accessToken()).error(), AccountError::notAuthenticated());
}

TEST_F(AccountBackend, DeletedAccountLeavesNoSession)
{
    const auto user = confirmedUser();
    ASSERT_TRUE(awaitWithin(service->signInEmail(user.email, kPassword)));
    ASSERT_TRUE(awaitWithin(service->deleteAccount()));
    EXPECT_EQ(current(*service), std::nullopt);
    EXPECT_EQ(keychain->size(), 0u);
    // The account is gone, so its credentials are refused.
    EXPECT_EQ(awaitWithin(service->signInEmail(user.email, kPassword)).error(), AccountError::invalidCredentials());
    // With no session left, a second delete fails as notAuthenticated.
    EXPECT_EQ(awaitWithin(service->deleteAccount()).error(), AccountError::notAuthenticated());

    // A session stored before the account was deleted elsewhere counts as
    // signed out at the next start.
    const auto second = confirmedUser();
    ASSERT_TRUE(awaitWithin(service->signInEmail(second.email, kPassword)));
    const QString token = awaitWithin(service->accessToken()).value();
    // The account is deleted straight through the backend function, while the service's session
    // stays in the keychain.
    ASSERT_EQ(backend->send("POST", "/functions/v1/delete-account", {}, token).status, 200);
    service = make();
    // The restarted service finds the stored session rejected and removes it from the keychain.
    EXPECT_EQ(current(*service), std::nullopt);
    EXPECT_EQ(keychain->size(), 0u);
}

} // namespace
