/*
 * Drives SupabaseAccountService against a FakeHttpClient with queued replies and an in-memory
 * session keychain. The tests check which requests the service sends, how replies and transport
 * failures map to AccountError, and when the stored session is kept, refreshed or removed. The
 * ServiceTest fixture builds each service with a wall clock that reads the fixture's `now` field
 * and a TestClock for timers, and advance() moves both. storeSession() puts a session into the
 * keychain and then makes a fresh service, which checks that session with GET /user. Each test
 * enqueues replies in the order its calls will send requests.
 */
#include "Foundation/TestWallClock.h"
#include "Account/AuthFailure.h"
#include "Account/InMemorySessionKeychain.h"
#include "Account/KeychainSessionStore.h"
#include "Account/SupabaseAccountService.h"
#include "Foundation/RecordingLogSink.h"
#include "Foundation/TestClock.h"
#include "Platform/Http/FakeHttpClient.h"
#include "Platform/Keychain/FakeKeychain.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::await;

namespace {

// Fixed wall-clock seconds that every expiry is set relative to; kNow + 3600 expires one hour
// after the test's start, kNow - 10 expired ten seconds ago.
constexpr qint64 kNow = 1'900'000'000;
const QString kUserID = QStringLiteral("0b5a2c1e-7a4d-4c2b-9e51-6f3b2a9d8c70");
// Keychain account names for the stored session JSON and for the code verifier of a pending code
// flow; tests read these entries to see what the service kept or removed.
const QString kStorageAccount = QStringLiteral("supabase-session.sb-127-auth-token");
const QString kVerifierAccount = QStringLiteral("supabase-session.sb-127-auth-token-code-verifier");

// Builds a token reply the service accepts as a session; the same bytes are what it should store,
// so keychain comparisons call this again with equal arguments. Leaving out email_confirmed_at
// makes the user unconfirmed.
QByteArray sessionJson(const QString &access, const QString &refresh, qint64 expiresAt, bool confirmed = true)
{
    QJsonObject user{{"id", kUserID}, {"email", "ada@example.com"}};
    if (confirmed)
        user.insert("email_confirmed_at", "2026-12-01T10:00:00Z");
    return QJsonDocument(QJsonObject{{"access_token", access},
                                     {"token_type", "bearer"},
                                     {"expires_in", 3600},
                                     {"expires_at", double(expiresAt)},
                                     {"refresh_token", refresh},
                                     {"user", user}})
        .toJson(QJsonDocument::Compact);
}

// An error body in the shape that carries a top-level code, which the service maps through
// mapAuthCode.
QByteArray authError(const char *code)
{
    return QJsonDocument(QJsonObject{{"code", code}, {"message", "refused"}}).toJson(QJsonDocument::Compact);
}

// A reply that fails before any status arrives, as when the machine has no network connection.
FakeHttpClient::Reply offline()
{
    FakeHttpClient::Reply reply;
    reply.openError = HttpError{HttpError::Code::notConnectedToInternet, QStringLiteral("no network")};
    return reply;
}

FakeHttpClient::Reply failedToOpen(HttpError::Code code)
{
    FakeHttpClient::Reply reply;
    reply.openError = HttpError{code, QStringLiteral("failed")};
    return reply;
}

// Another user of the computer listens on the local backend's address.
FakeHttpClient::Reply theirs()
{
    FakeHttpClient::Reply reply;
    // The third field carries the held address, which the expected localBackendOfAnotherUser error
    // repeats.
    reply.openError = HttpError{HttpError::Code::localServerOfAnotherUser, QStringLiteral("held by user 1001"),
                                QStringLiteral("127.0.0.1:54421")};
    return reply;
}

// Members are initialised in declaration order, so service = make() runs after http, keychain,
// now, autoRefresh and clock exist. The wall clock lambda captures this and reads now on each
// call, so later changes to now reach every service built here.
struct ServiceTest : ::testing::Test
{
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<InMemorySessionKeychain> keychain = std::make_shared<InMemorySessionKeychain>();
    qint64 now = kNow;
    // Off by default so no background timer sends requests the tests did not queue; the
    // background-refresh test turns it on and calls make() again.
    bool autoRefresh = false;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::unique_ptr<SupabaseAccountService> service = make();

    // Moves the wall clock and the timer clock together.
    void advance(qint64 secondsToAdvance)
    {
        now += secondsToAdvance;
        clock->advance(seconds(double(secondsToAdvance)));
        // Lets work made due by the clock advance run before the test goes on to check requests.
        TestClock::drainEvents();
    }

    // An empty store means the fixture's keychain; tests pass another SessionKeychain to model
    // failing or slow storage. The backend is plain http on a loopback address, which the service
    // accepts, unlike the remote http URL in InsecureBackendURLIsNeverContacted.
    std::unique_ptr<SupabaseAccountService> make(std::shared_ptr<SessionKeychain> store = {})
    {
        SupabaseAuthOptions options;
        options.wallClock = TestWallClock::reading([this] { return QDateTime::fromSecsSinceEpoch(now, Qt::UTC); });
        options.autoRefresh = autoRefresh;
        options.clock = clock;
        return std::make_unique<SupabaseAccountService>(
            AccountConfig{QUrl(QStringLiteral("http://127.0.0.1:54421")), QStringLiteral("sb_publishable_test")}, http,
            store ? store : keychain, options);
    }

    // A session stored by an earlier run, and the service of this run, which
    // checks it once with GET /user.
    void storeSession(qint64 expiresAt, const QString &access = QStringLiteral("access-1"))
    {
        // Replacing service makes a new one that starts by reading this entry, as a later run
        // would.
        keychain->setEntry(kStorageAccount, sessionJson(access, QStringLiteral("refresh-1"), expiresAt));
        service = make();
    }

    // Counts every request since the fixture began, across all services, since they share one
    // FakeHttpClient.
    int requestCount() const { return int(http->requests().size()); }
    QString lastPath() const { return http->requests().back().url.path(); }
};

// Matching is exact: a capitalised code or an empty code falls to unknown("auth_error") like an
// unmapped code such as weak_password, while two different codes both mean emailAlreadyRegistered.
TEST(AccountErrorMappingTest, AuthCodesMapToTheirCases)
{
    const std::vector<std::pair<const char *, AccountError>> cases = {
        {"invalid_credentials", AccountError::invalidCredentials()},
        {"email_not_confirmed", AccountError::emailNotConfirmed()},
        {"user_already_exists", AccountError::emailAlreadyRegistered()},
        {"email_exists", AccountError::emailAlreadyRegistered()},
        {"session_not_found", AccountError::notAuthenticated()},
        {"session_expired", AccountError::notAuthenticated()},
        {"weak_password", AccountError::unknown("auth_error")},
        {"Invalid_Credentials", AccountError::unknown("auth_error")},
        {"", AccountError::unknown("auth_error")},
    };
    for (const auto &[code, expected] : cases)
        EXPECT_EQ(mapAuthCode(QString::fromLatin1(code)), expected) << code;
}

TEST_F(ServiceTest, ServerRepliesMapToAccountErrors)
{
    struct Case
    {
        const char *name;
        FakeHttpClient::Reply reply;
        AccountError expected;
    };
    // An empty body leaves chunks unset, modelling a reply with no body at all.
    auto status = [](int code, QByteArray body) {
        FakeHttpClient::Reply reply;
        reply.status = code;
        if (!body.isEmpty())
            reply.chunks = {body};
        return reply;
    };
    // Both the top-level code and the legacy error_code field are read; an OAuth-style error, a
    // 429 or a 500 becomes auth_error, and a 200 that is not a session becomes account_error.
    // Transport failures split by cause: offline and an unknown host blame the user's network,
    // while a refused connection or a bodiless 503 means the backend is not answering.
    const std::vector<Case> cases = {
        {"wrong password", status(400, authError("invalid_credentials")), AccountError::invalidCredentials()},
        {"unconfirmed", status(400, authError("email_not_confirmed")), AccountError::emailNotConfirmed()},
        {"legacy shape", status(400, R"({"code":400,"error_code":"invalid_credentials","msg":"x"})"),
         AccountError::invalidCredentials()},
        {"oauth shape", status(400, R"({"error":"invalid_request","error_description":"x"})"),
         AccountError::unknown("auth_error")},
        {"rate limit", status(429, authError("over_request_rate_limit")), AccountError::unknown("auth_error")},
        {"server error", status(500, "oops"), AccountError::unknown("auth_error")},
        // Out of reach: the user's network, or the backend with the network fine.
        {"gateway", status(503, ""), AccountError::network(BackendReach::backendNotAnswering)},
        {"offline", offline(), AccountError::network()},
        {"no such host", failedToOpen(HttpError::Code::cannotFindHost), AccountError::network()},
        {"refused", failedToOpen(HttpError::Code::cannotConnectToHost),
         AccountError::network(BackendReach::backendNotAnswering)},
        {"local backend stopped", failedToOpen(HttpError::Code::localServerNotRunning),
         AccountError::network(BackendReach::localBackendStopped)},
        {"another user's local backend", theirs(), AccountError::localBackendOfAnotherUser("127.0.0.1:54421")},
        {"not a session", status(200, R"({"id":"x"})"), AccountError::unknown("account_error")},
    };
    // One reply per sign-in on the same service; since no case yields a session, the session is
    // still empty afterwards.
    for (const Case &c : cases) {
        http->enqueue(c.reply);
        EXPECT_EQ(await(service->signInEmail("ada@example.com", "pw")).error(), c.expected) << c.name;
    }
    EXPECT_EQ(await(service->currentSession()).value(), std::nullopt);
}

TEST_F(ServiceTest, SignInStoresTheSessionAndReportsItInCanonicalForm)
{
    http->enqueueStatus(200, sessionJson("access-1", "refresh-1", kNow + 3600, false));
    ASSERT_TRUE(await(service->signInEmail("ada@example.com", "pw")));
    const HttpRequest &request = http->requests().front();
    // Password sign-in posts to the token endpoint with grant_type=password and sends the
    // publishable key and an API version header.
    EXPECT_EQ(request.url.path(), "/auth/v1/token");
    EXPECT_EQ(QUrlQuery(request.url).queryItemValue("grant_type"), "password");
    EXPECT_EQ(request.header("apikey"), "sb_publishable_test");
    EXPECT_EQ(request.header("X-Supabase-Api-Version"), "2024-01-01");

    const auto session = await(service->currentSession()).value();
    ASSERT_TRUE(session);
    // The user ID is reported upper-cased whatever case the server sent.
    EXPECT_EQ(session->userID, kUserID.toUpper());
    EXPECT_EQ(session->email, std::optional<QString>("ada@example.com"));
    EXPECT_FALSE(session->emailConfirmed) << "no confirmation time: still returned, unconfirmed";
    EXPECT_EQ(session->accessToken, "access-1");
    EXPECT_EQ(session->expiresAt, QDateTime::fromSecsSinceEpoch(kNow + 3600, Qt::UTC));
    // The keychain holds exactly the reply bytes, including the missing confirmation time.
    EXPECT_EQ(keychain->entry(kStorageAccount), sessionJson("access-1", "refresh-1", kNow + 3600, false));
    EXPECT_EQ(requestCount(), 1) << "a session made in this run needs no check";

    // A new service object over the same keychain finds it and checks it once.
    auto restarted = make();
    // The /user reply now has a confirmation time, and the restarted service's session takes it.
    http->enqueueStatus(200, QJsonDocument(QJsonObject{{"id", kUserID}, {"email", "ada@example.com"},
                                                       {"email_confirmed_at", "2026-12-02T00:00:00Z"}})
                                 .toJson());
    const auto again = await(restarted->currentSession()).value();
    ASSERT_TRUE(again);
    EXPECT_EQ(lastPath(), "/auth/v1/user");
    EXPECT_TRUE(again->emailConfirmed) << "the check brings the user record up to date";
    // The token is an hour from expiry, so it is returned without a further request, leaving the
    // count at sign-in plus one check.
    EXPECT_EQ(await(restarted->accessToken()).value(), "access-1");
    EXPECT_EQ(requestCount(), 2);
}

TEST_F(ServiceTest, SignUpForConfirmedAddressIsAlreadyRegistered)
{
    // An empty identities list is the reply for an address already registered; it maps to
    // emailAlreadyRegistered and leaves no verifier behind.
    http->enqueueStatus(200, R"({"id":"0b5a2c1e-7a4d-4c2b-9e51-6f3b2a9d8c71","email":"ada@example.com","identities":[]})");
    EXPECT_EQ(await(service->signUpEmail("ada@example.com", "secret-pw", "")).error(), AccountError::emailAlreadyRegistered());
    EXPECT_EQ(QJsonDocument::fromJson(http->requests().back().body).object()["data"].toObject(), QJsonObject())
        << "no name, no metadata";
    EXPECT_FALSE(keychain->entry(kVerifierAccount));

    http->enqueueStatus(200, R"({"id":"0b5a2c1e-7a4d-4c2b-9e51-6f3b2a9d8c72","email":"new@example.com","identities":[{}]})");
    // Surrounding spaces are trimmed from the name before it is sent as metadata.
    ASSERT_TRUE(await(service->signUpEmail("new@example.com", "secret-pw", "  Ada Lovelace ")));
    const QJsonObject body = QJsonDocument::fromJson(http->requests().back().body).object();
    EXPECT_EQ(body["data"].toObject(), (QJsonObject{{"name", "Ada Lovelace"}}));
    // A successful sign-up starts a code flow: an s256 challenge of 43 characters, the unpadded
    // base64url length of a SHA-256 digest, with its verifier kept in the keychain for the
    // confirmation link.
    EXPECT_EQ(body["code_challenge_method"].toString(), "s256");
    EXPECT_EQ(body["code_challenge"].toString().size(), 43);
    EXPECT_TRUE(keychain->entry(kVerifierAccount)) << "the flow waits for its link";
    EXPECT_EQ(await(service->currentSession()).value(), std::nullopt);
}

TEST_F(ServiceTest, CallbackCheckRefusesForeignLinksWithoutAnyRequest)
{
    EXPECT_FALSE(service->hasPendingCallback());
    // Building the authorize URL stores a verifier, which is what makes hasPendingCallback true.
    ASSERT_TRUE(await(service->oAuthURL(AccountOAuthProvider::google)));
    ASSERT_EQ(requestCount(), 0) << "the authorize address is built here";
    EXPECT_TRUE(service->hasPendingCallback());
    const AccountError refused = AccountError::unknown("unexpected_callback_url");
    // Only the app's scheme with host auth-callback is accepted; a wrong host, a missing //, an
    // empty host or no scheme all give unexpected_callback_url. Tokens in the fragment are refused
    // as implicit flow, error parameters give auth_error even when error_code holds an encoded
    // newline, and a link with no code gives missing_code.
    const std::vector<std::pair<const char *, AccountError>> cases = {
        {"https://auth-callback/?code=abc", refused},
        {"io.solvane.app://other-host?code=abc", refused},
        {"io.solvane.app:auth-callback?code=abc", refused},
        {"io.solvane.app:///path?code=abc", refused},
        {"auth-callback?code=abc", refused},
        {"io.solvane.app://auth-callback#access_token=a&refresh_token=b&expires_in=3600",
         AccountError::unknown("implicit_flow_refused")},
        {"io.solvane.app://auth-callback?error=access_denied&error_code=otp_expired&error_description=x",
         AccountError::unknown("auth_error")},
        {"io.solvane.app://auth-callback", AccountError::unknown("missing_code")},
        {"io.solvane.app://auth-callback?error=server_error&error_code=%0Afake%20log%20line",
         AccountError::unknown("auth_error")},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(await(service->handleOAuthCallback(QUrl(QString::fromLatin1(text)))).error(), expected) << text;
    // None of the refused links reached the network.
    EXPECT_EQ(requestCount(), 0);
    EXPECT_TRUE(keychain->entry(kVerifierAccount)) << "refused links leave the pending flow alone";

    // The redirect scheme in capitals is still ours; the code is exchanged
    // with the kept verifier, which is then gone.
    http->enqueueStatus(200, sessionJson("access-1", "refresh-1", kNow + 3600));
    ASSERT_TRUE(await(service->handleOAuthCallback(QUrl("IO.SOLVANE.APP://auth-callback?code=the-code"))));
    const QJsonObject body = QJsonDocument::fromJson(http->requests().back().body).object();
    EXPECT_EQ(body["auth_code"].toString(), "the-code");
    // The exchange sends the stored verifier, 64 characters long, and the entry is removed
    // afterwards.
    EXPECT_EQ(body["code_verifier"].toString().size(), 64);
    EXPECT_FALSE(keychain->entry(kVerifierAccount));
    EXPECT_FALSE(service->hasPendingCallback());

    // A second link finds no pending flow and changes nothing.
    EXPECT_EQ(await(service->handleOAuthCallback(QUrl("io.solvane.app://auth-callback?code=forged"))).error(),
              AccountError::unknown("no_pending_flow"));
    // The only request so far is the code exchange; the second link sent nothing and the session
    // from the exchange remains.
    EXPECT_EQ(requestCount(), 1);
    EXPECT_EQ(await(service->accessToken()).value(), "access-1");
}

TEST_F(ServiceTest, OfflineKeepsTheSessionAndRefusalSignsOut)
{
    // The stored session expired ten seconds ago, so every token request below needs a refresh,
    // and offline that refresh fails.
    storeSession(kNow - 10);
    http->enqueue(offline());
    const auto kept = await(service->currentSession());
    ASSERT_TRUE(kept.value()) << "offline is not signed out";
    EXPECT_EQ(kept.value()->accessToken, "access-1");
    http->enqueue(offline());
    // An expired token is not handed out when its refresh fails; forced or not, the error is
    // network and the stored session stays.
    EXPECT_EQ(await(service->accessToken()).error(), AccountError::network());
    http->enqueue(offline());
    EXPECT_EQ(await(service->accessToken(true)).error(), AccountError::network());
    EXPECT_TRUE(keychain->entry(kStorageAccount));

    // Still valid for a moment but due: the token is handed out while the
    // refresh cannot be made.
    now = kNow - 30;
    http->enqueue(offline());
    EXPECT_EQ(await(service->accessToken()).value(), "access-1");
    // Restores now so the session is expired again for the refusals below.
    now = kNow;

    // Refusals that do not name the session keep it too.
    for (const auto &[status, body] : std::vector<std::pair<int, QByteArray>>{
             {401, R"({"message":"Invalid API key"})"},
             {429, authError("over_request_rate_limit")},
             {400, authError("validation_failed")},
             {500, authError("unexpected_failure")}}) {
        http->enqueueStatus(status, body);
        EXPECT_FALSE(await(service->accessToken(true))) << status;
        EXPECT_TRUE(keychain->entry(kStorageAccount)) << status;
    }

    // refresh_token_already_used ends the session: the entry is deleted and both token forms
    // report notAuthenticated.
    http->enqueueStatus(400, authError("refresh_token_already_used"));
    EXPECT_EQ(await(service->currentSession()).value(), std::nullopt);
    EXPECT_FALSE(keychain->entry(kStorageAccount));
    EXPECT_EQ(await(service->accessToken(true)).error(), AccountError::notAuthenticated());
    EXPECT_EQ(await(service->accessToken(false)).error(), AccountError::notAuthenticated());
}

TEST_F(ServiceTest, StoredSessionOfAGoneUserCountsAsSignedOut)
{
    for (const char *code : {"user_not_found", "session_not_found"}) {
        storeSession(kNow + 3600);
        auto restarted = make();
        // user_not_found arrives as 404 and session_not_found as 403; either way the start-up
        // check of the restarted service deletes the stored session.
        http->enqueueStatus(code == QByteArray("user_not_found") ? 404 : 403, authError(code));
        EXPECT_EQ(await(restarted->currentSession()).value(), std::nullopt) << code;
        EXPECT_FALSE(keychain->entry(kStorageAccount)) << code;
    }
}

TEST_F(ServiceTest, SignOutIsLocalEvenWhenTheServerCannotBeReached)
{
    storeSession(kNow + 3600);
    http->enqueue(offline()); // the start-up check
    ASSERT_TRUE(await(service->currentSession()).value());
    // The second read does not retry the failed check, since the clock has not moved and the retry
    // waits a minute.
    ASSERT_TRUE(await(service->currentSession()).value());
    EXPECT_EQ(requestCount(), 1) << "the check waits a minute before it tries again";
    http->enqueue(offline());
    // The global sign-out fails offline and sends the session's bearer token, yet the local
    // session is removed while the network error is still reported.
    EXPECT_EQ(await(service->signOut()).error(), AccountError::network());
    EXPECT_EQ(QUrlQuery(http->requests().back().url).queryItemValue("scope"), "global");
    EXPECT_EQ(http->requests().back().header("Authorization"), "Bearer access-1");
    EXPECT_EQ(await(service->currentSession()).value(), std::nullopt);
    EXPECT_FALSE(keychain->entry(kStorageAccount));
    EXPECT_TRUE(await(service->signOut())) << "signing out again has nothing to do";
}

TEST_F(ServiceTest, DeleteAccountKeepsTheSessionOnlyWhenTheFunctionFails)
{
    http->enqueueStatus(200, sessionJson("access-1", "refresh-1", kNow + 3600));
    ASSERT_TRUE(await(service->signInEmail("ada@example.com", "pw")));

    http->enqueueStatus(500, R"({"error":"boom"})");
    // Any failure of the delete function, here a 500 with a JSON body, maps to account_error and
    // keeps the session.
    EXPECT_EQ(await(service->deleteAccount()).error(), AccountError::unknown("account_error"));
    EXPECT_EQ(lastPath(), "/functions/v1/delete-account");
    EXPECT_TRUE(http->requests().back().body.isEmpty());
    EXPECT_TRUE(await(service->currentSession()).value());

    // After the function succeeds, the local sign-out fails offline and is tried once more:
    // sign-in, failed delete, delete and two sign-outs make five requests, and the session is
    // removed anyway.
    http->enqueueStatus(200, R"({"deleted":true})");
    http->enqueue(offline());
    http->enqueue(offline());
    EXPECT_TRUE(await(service->deleteAccount()));
    EXPECT_EQ(requestCount(), 5) << "the local sign-out is tried twice";
    EXPECT_EQ(QUrlQuery(http->requests().back().url).queryItemValue("scope"), "local");
    EXPECT_EQ(await(service->currentSession()).value(), std::nullopt);
    EXPECT_FALSE(keychain->entry(kStorageAccount));
}

TEST_F(ServiceTest, WithoutSecretServiceTheSessionLivesForThisRunAndNothingSecretIsLogged)
{
    // setSink returns the previous sink, restored below so later tests log to it again.
    auto sink = std::make_shared<RecordingLogSink>();
    const auto previous = Log::setSink(sink);
    auto secretKeychain = std::make_shared<FakeKeychain>();
    // Every keychain call fails as if no secret service exists, so the store can only keep the
    // session in memory.
    secretKeychain->setFailure(KeychainError::noSecretService());
    auto memoryOnly = make(std::make_shared<KeychainSessionStore>("io.solvane.app", secretKeychain));

    http->enqueueStatus(200, sessionJson("access-secret", "refresh-secret", kNow + 3600));
    ASSERT_TRUE(await(memoryOnly->signInEmail("ada@example.com", "password-secret")));
    http->enqueueStatus(200, sessionJson("access-secret-2", "refresh-secret-2", kNow + 3600));
    EXPECT_EQ(await(memoryOnly->accessToken(true)).value(), "access-secret-2");
    ASSERT_TRUE(await(memoryOnly->oAuthURL(AccountOAuthProvider::google)));
    http->enqueueStatus(200, sessionJson("access-secret-3", "refresh-secret-3", kNow + 3600));
    ASSERT_TRUE(await(memoryOnly->handleOAuthCallback(QUrl("io.solvane.app://auth-callback?code=code-secret"))));
    // Sign-in, a forced refresh and a code exchange all worked, yet nothing reached the keychain.
    EXPECT_EQ(secretKeychain->itemCount(), 0);
    Log::setSink(previous);

    const QStringList messages = sink->messages();
    // The fallback is logged once across all three operations; every token, password and code here
    // contains "secret", so no message may contain it, nor the email's local part.
    EXPECT_EQ(messages.filter("kept for this run only").size(), 1) << messages.join('\n').toStdString();
    for (const QString &message : messages) {
        EXPECT_FALSE(message.contains("secret")) << message.toStdString();
        EXPECT_FALSE(message.contains("ada@")) << message.toStdString();
    }
}

TEST_F(ServiceTest, AppleSignInSucceedsEvenWhenTheNameUpdateFails)
{
    http->enqueueStatus(200, sessionJson("access-1", "refresh-1", kNow + 3600));
    // With no name given, sign-in is a single id_token grant request.
    ASSERT_TRUE(await(service->signInApple("id-token", std::nullopt)));
    EXPECT_EQ(requestCount(), 1);
    EXPECT_EQ(QUrlQuery(http->requests().back().url).queryItemValue("grant_type"), "id_token");

    http->enqueueStatus(200, sessionJson("access-2", "refresh-2", kNow + 3600));
    http->enqueueStatus(500, "");
    // An empty name, unlike nullopt, sends a PUT of full_name after the token request; that PUT
    // fails with 500 but the sign-in still succeeds.
    ASSERT_TRUE(await(service->signInApple("id-token", QString())));
    EXPECT_EQ(requestCount(), 3);
    EXPECT_EQ(http->requests().back().method, "PUT");
    EXPECT_EQ(QJsonDocument::fromJson(http->requests().back().body).object()["data"].toObject()["full_name"].toString(),
              "");
}

TEST_F(ServiceTest, InsecureBackendURLIsNeverContacted)
{
    // Built without options; the plain http URL to a remote host is refused before any request is
    // made.
    SupabaseAccountService insecure(AccountConfig{QUrl("http://backend.example.com"), "sb_publishable_test"}, http,
                                    keychain);
    EXPECT_EQ(await(insecure.signInEmail("ada@example.com", "pw")).error(), AccountError::unknown("insecure_backend_url"));
    EXPECT_EQ(requestCount(), 0);
}

} // namespace

namespace {

TEST_F(ServiceTest, SessionIsRefreshedInTheBackgroundBeforeItExpires)
{
    // autoRefresh is read only in make(), so the service must be rebuilt for it to apply.
    autoRefresh = true;
    service = make();
    http->enqueueStatus(200, sessionJson("access-1", "refresh-1", kNow + 3600));
    ASSERT_TRUE(await(service->signInEmail("ada@example.com", "pw")));
    ASSERT_EQ(requestCount(), 1);

    // After 3500 seconds, 100 seconds remain before expiry and no refresh is sent yet.
    advance(3500);
    EXPECT_EQ(requestCount(), 1) << "not yet within the margin";

    // Offline at first: it tries again a minute later.
    http->enqueue(offline());
    http->enqueueStatus(200, sessionJson("access-2", "refresh-2", kNow + 3600 + 3600));
    // At 3560 seconds the first background refresh fails offline; the next 60-second step passes
    // the old expiry and the retry succeeds.
    advance(60);
    ASSERT_TRUE(solvane::test::waitUntil([&] { return requestCount() == 2; }));
    EXPECT_EQ(QUrlQuery(http->requests().back().url).queryItemValue("grant_type"), "refresh_token");
    advance(60);
    ASSERT_TRUE(solvane::test::waitUntil([&] { return requestCount() == 3; }));
    // The keychain write may land after the request is counted, so it is waited for on its own.
    ASSERT_TRUE(solvane::test::waitUntil([&] { return keychain->entry(kStorageAccount)
                                                          == sessionJson("access-2", "refresh-2", kNow + 3600 + 3600); }));
    // The refreshed token is served from memory, with no request beyond the three already made.
    EXPECT_EQ(await(service->accessToken()).value(), "access-2");
    EXPECT_EQ(requestCount(), 3);

    // Signed out: no more background refreshes.
    http->enqueueStatus(204);
    ASSERT_TRUE(await(service->signOut()));
    const int afterSignOut = requestCount();
    // Two more hours pass with no requests, so signing out stopped the refresh timer.
    advance(7200);
    EXPECT_EQ(requestCount(), afterSignOut);
}

} // namespace

namespace {

// A keychain that answers a second after each call, in virtual time.
class SlowSessionKeychain final : public SessionKeychain
{
public:
    SlowSessionKeychain(std::shared_ptr<SessionKeychain> inner, std::shared_ptr<TestClock> clock)
        : m_inner(std::move(inner))
        , m_clock(std::move(clock))
    {
    }
    // Each operation sleeps one second on the shared TestClock before delegating, so it completes
    // only when the test advances virtual time.
    QCoro::Task<ReadResult> read(QString account) override
    {
        co_await m_clock->sleep(seconds(1));
        co_return co_await m_inner->read(account);
    }
    QCoro::Task<WriteResult> write(QByteArray bytes, QString account) override
    {
        co_await m_clock->sleep(seconds(1));
        co_return co_await m_inner->write(bytes, account);
    }
    QCoro::Task<WriteResult> remove(QString account) override
    {
        co_await m_clock->sleep(seconds(1));
        co_return co_await m_inner->remove(account);
    }

private:
    std::shared_ptr<SessionKeychain> m_inner;
    std::shared_ptr<TestClock> m_clock;
};

TEST_F(ServiceTest, PendingLinkIsAssumedUntilTheKeychainHasBeenRead)
{
    auto slow = std::make_shared<SlowSessionKeychain>(keychain, clock);
    auto launched = make(slow);
    EXPECT_TRUE(launched->hasPendingCallback()) << "not known yet: a launching link must not be dropped";
    // Two virtual seconds let the one-second read finish; with no verifier stored, no link is
    // pending.
    advance(2);
    EXPECT_FALSE(launched->hasPendingCallback());

    // A verifier left by an earlier run is found once the slow read completes.
    keychain->setEntry(kVerifierAccount, QByteArray(64, 'v'));
    auto withFlow = make(slow);
    advance(2);
    EXPECT_TRUE(withFlow->hasPendingCallback());
}

} // namespace

namespace {

TEST_F(ServiceTest, RefreshThatEndsAfterSignOutDoesNotSignBackIn)
{
    http->enqueueStatus(200, sessionJson("access-1", "refresh-1", kNow + 3600));
    ASSERT_TRUE(await(service->signInEmail("ada@example.com", "pw")));

    // keepOpen holds the refresh reply open so the test can finish it after signing out.
    FakeHttpClient::Reply slow;
    slow.keepOpen = true;
    http->enqueue(slow);
    std::optional<AccountService::TokenResult> first, second;
    // Both forced token requests run at once; storeResult keeps each result whenever it arrives.
    auto a = solvane::test::storeResult(service->accessToken(true), first);
    auto b = solvane::test::storeResult(service->accessToken(true), second);
    // Two opened requests are the sign-in and one shared refresh.
    ASSERT_TRUE(solvane::test::waitUntil([&] { return http->openedCount() == 2; }));
    EXPECT_EQ(requestCount(), 2) << "the second caller joins the first refresh";

    http->enqueueStatus(204);
    ASSERT_TRUE(await(service->signOut()));
    // Reply 1 is the held refresh; finishing it with a new session after sign-out must neither
    // store it nor return its token to either waiting caller.
    http->body(1).push(sessionJson("access-2", "refresh-2", kNow + 3600));
    http->body(1).finish();
    ASSERT_TRUE(solvane::test::waitUntil([&] { return first && second; }));
    EXPECT_EQ(first->error(), AccountError::notAuthenticated());
    EXPECT_EQ(second->error(), AccountError::notAuthenticated());
    EXPECT_EQ(await(service->currentSession()).value(), std::nullopt);
    EXPECT_FALSE(keychain->entry(kStorageAccount));
}

} // namespace
