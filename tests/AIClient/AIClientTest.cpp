// The AI client over a scripted HTTP layer: what it sends, and the failures
// that a real server cannot easily produce (time limit, lost connectivity).

#include "AIClient/AIClient.h"
#include "ClientTestSupport.h"
#include "Foundation/TestClock.h"
#include "Masking/StubMasker.h"
#include "Platform/Http/FakeHttpClient.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// The fixture combines scripted HTTP, a counting token provider, and a test clock that drives the
// 60 s limit. `policy` is read through `this` in the lambda, so a later assignment is seen
// whenever the client calls it.
class AIClientFakeHttpTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<FakeAccessTokenProvider> tokens = FakeAccessTokenProvider::counting();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    MaskingPolicy policy = MaskingPolicy::balanced();

    AIClient makeClient(std::shared_ptr<const Masker> masker = test::makeMasker())
    {
        // The fake HTTP client only records requests, so `defaultEndpoint` is never contacted.
        return AIClient(http, AIClient::defaultEndpoint(), QStringLiteral("anon"), seconds(60), tokens,
                        std::move(masker), [this] { return policy; }, clock);
    }

    AIReplyStream::Collected run(AIClient &client, const CompletionRequest &request)
    {
        auto reply = client.complete(request);
        return test::await(reply.collect());
    }

    // Returns the body of the index-th recorded request. `at` throws if that request was never
    // sent.
    QByteArray sentBody(int index = 0) const { return http->requests().at(size_t(index)).body; }
};

} // namespace

TEST_F(AIClientFakeHttpTest, SendsTheMaskedRequestWithItsHeaders)
{
    // `StubMasker` leaves the text unchanged, so the body can be compared byte for byte.
    auto client = makeClient(std::make_shared<StubMasker>());
    run(client, {ProxyMode::quickRewrite, QStringLiteral("thanks")});
    ASSERT_EQ(http->requests().size(), 1u);
    const HttpRequest &request = http->requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, AIClient::defaultEndpoint());
    // Headers are compared as an ordered list, so their order is part of the contract.
    EXPECT_EQ(request.headers, (std::vector<std::pair<QByteArray, QByteArray>>{
                                   {"Content-Type", "application/json"},
                                   {"Authorization", "Bearer token-1"},
                                   {"apikey", "anon"}}));
    EXPECT_EQ(request.transferTimeout, seconds(60));
    // No selection was given, so only the `intent` and `mode` keys appear.
    EXPECT_EQ(request.body, QByteArray(R"({"intent":"thanks","mode":"quick_rewrite"})"));
}

TEST_F(AIClientFakeHttpTest, SelectionAndScreenshotKeysFollowWhatWasGiven)
{
    auto client = makeClient(std::make_shared<StubMasker>());
    const QString separator = AIClient::selectionSeparator();
    struct Case
    {
        const char *name;
        CompletionRequest request;
        QStringList keys;
        std::optional<QString> selection;
    };
    // The request fields are in the order mode, intent, selection, screenshot, app, title, person.
    // App and title without a screenshot are dropped. An empty selection is still sent. A
    // selection containing the separator is folded into the intent instead.
    const Case cases[] = {
        {"selection, app and title without a screenshot",
         {ProxyMode::askText, QStringLiteral("shorter"), QStringLiteral("text"), std::nullopt, QStringLiteral("Mail"),
          QStringLiteral("Inbox")},
         {"intent", "mode", "selection"},
         QStringLiteral("text")},
        {"empty selection is still sent",
         {ProxyMode::askText, QStringLiteral("q"), QString()},
         {"intent", "mode", "selection"},
         QString()},
        {"selection holding the separator goes inside the intent",
         {ProxyMode::askText, QStringLiteral("q"), QStringLiteral("a") + separator + QStringLiteral("b")},
         {"intent", "mode"},
         std::nullopt},
        {"empty intent is sent as it is", {ProxyMode::askVoice, QString()}, {"intent", "mode"}, std::nullopt},
        {"screenshot with its app, title and a person",
         {ProxyMode::askText, QStringLiteral("q"), std::nullopt, QByteArray("\xff\xfe\xfd", 3), QStringLiteral("Mail"),
          QStringLiteral("Inbox"), QStringLiteral("p-1")},
         {"intent", "mode", "screenshot", "screenshot_app", "screenshot_title", "target_person_id"},
         std::nullopt},
    };
    // The client is shared across cases, so each run appends one request and `index` follows them.
    int index = 0;
    for (const Case &c : cases) {
        run(client, c.request);
        const QJsonObject body = test::jsonObject(sentBody(index++));
        EXPECT_EQ(body.keys(), c.keys) << c.name;
        EXPECT_EQ(body.contains(QStringLiteral("selection")) ? std::optional(body.value("selection").toString())
                                                             : std::nullopt,
                  c.selection)
            << c.name;
    }
    // The three selection-less cases put everything into the intent.
    EXPECT_EQ(test::jsonObject(sentBody(2)).value("intent").toString(),
              QStringLiteral("q") + separator + QStringLiteral("a") + separator + QStringLiteral("b"));
    // An empty intent goes out as an empty string, not as a missing key.
    EXPECT_EQ(test::jsonObject(sentBody(3)).value("intent").toString(), QString());
    // Standard base64 of 0xff 0xfe 0xfd is "//79", written with escaped slashes.
    EXPECT_TRUE(sentBody(4).contains(R"("screenshot":"\/\/79")")) << sentBody(4).toStdString();
}

TEST_F(AIClientFakeHttpTest, IntentAndSelectionShareOneTokenMap)
{
    auto client = makeClient();
    // The same name and the same email get the same token numbers in both texts. A new address
    // gets `[EMAIL_2]`.
    run(client, {ProxyMode::askText, QStringLiteral("Write to Ann Lee at ann@example.com"),
                 QStringLiteral("Ann Lee said hi from ann@example.com and bob@example.com")});
    const QJsonObject body = test::jsonObject(sentBody());
    EXPECT_EQ(body.value("intent").toString(), QStringLiteral("Write to [PERSON_1] at [EMAIL_1]"));
    EXPECT_EQ(body.value("selection").toString(), QStringLiteral("[PERSON_1] said hi from [EMAIL_1] and [EMAIL_2]"));
}

TEST_F(AIClientFakeHttpTest, WindowTitleAndApplicationAreMaskedWithTheRequest)
{
    auto client = makeClient();
    FakeHttpClient::Reply reply;
    // The scripted reply holds one delta containing tokens, followed by the done line.
    reply.chunks = {QByteArray(test::deltaEvent(QStringLiteral("Sure, [PERSON_1] wrote from [EMAIL_1].")).c_str()),
                    "data: [DONE]\n"};
    http->enqueue(reply);
    const auto collected = run(client, {ProxyMode::askText, QStringLiteral("Answer Ann Lee"), std::nullopt,
                                        QByteArray("\xff\xd8", 2), QStringLiteral("Mail for ann@example.com"),
                                        QStringLiteral("Re: budget from Ann Lee <ann@example.com> (call 555-0100)")});
    const QJsonObject body = test::jsonObject(sentBody());
    EXPECT_EQ(body.value("intent").toString(), QStringLiteral("Answer [PERSON_1]"));
    EXPECT_FALSE(body.contains(QStringLiteral("selection")));
    // Same tokens as the request text: one map for the whole request.
    EXPECT_EQ(body.value("screenshot_app").toString(), QStringLiteral("Mail for [EMAIL_1]"));
    // Only the title's prefix is checked; the rest of it is not asserted.
    EXPECT_TRUE(body.value("screenshot_title").toString().startsWith(QStringLiteral("Re: budget from [PERSON_1] <[EMAIL_1]>")))
        << body.value("screenshot_title").toString().toStdString();
    // Neither the raw email nor the name appears anywhere in the bytes sent.
    EXPECT_FALSE(sentBody().contains("ann@example.com"));
    EXPECT_FALSE(sentBody().contains("Ann Lee"));
    // Tokens from the window's texts come back restored in the reply.
    EXPECT_EQ(collected.text, QStringLiteral("Sure, Ann Lee wrote from ann@example.com."));
}

// With a selection present, app and title are sent as their own keys and absent ones stay absent.
// The title's name gets the same `[PERSON_1]` as the selection.
TEST_F(AIClientFakeHttpTest, WindowTextsKeepTheirPlacesBesideASelection)
{
    auto client = makeClient();
    struct Case
    {
        const char *name;
        std::optional<QString> app;
        std::optional<QString> title;
    };
    const Case cases[] = {
        {"both", QStringLiteral("Chat"), QStringLiteral("Ann Lee")},
        {"title only", std::nullopt, QStringLiteral("Ann Lee")},
        {"app only", QStringLiteral("Chat"), std::nullopt},
    };
    int index = 0;
    for (const Case &c : cases) {
        run(client, {ProxyMode::askText, QStringLiteral("q"), QStringLiteral("hi Ann Lee"), QByteArray("\xff", 1), c.app, c.title});
        const QJsonObject body = test::jsonObject(sentBody(index++));
        EXPECT_EQ(body.value("intent").toString(), QStringLiteral("q")) << c.name;
        EXPECT_EQ(body.value("selection").toString(), QStringLiteral("hi [PERSON_1]")) << c.name;
        EXPECT_EQ(body.contains(QStringLiteral("screenshot_app")) ? std::optional(body.value("screenshot_app").toString()) : std::nullopt,
                  c.app)
            << c.name;
        EXPECT_EQ(body.contains(QStringLiteral("screenshot_title")) ? std::optional(body.value("screenshot_title").toString())
                                                                    : std::nullopt,
                  c.title ? std::optional(QStringLiteral("[PERSON_1]")) : std::nullopt)
            << c.name;
    }
}

TEST_F(AIClientFakeHttpTest, SecretsTravelAsTokensOnlyWhenTheReplyReplacesTheText)
{
    const QString secret = QStringLiteral("sk-abcdefghijklmnopqrstuvwx");
    const QString text = QStringLiteral("key=") + secret;
    auto client = makeClient();

    // The server echoes the token; an in-place edit gets the secret back.
    FakeHttpClient::Reply echo;
    // The server echoes the secret's token back.
    echo.chunks = {QByteArray(test::deltaEvent(QStringLiteral("new key=[SECRET_1]")).c_str()), "data: [DONE]\n"};
    http->enqueue(echo);
    // The final `true` marks a reply that replaces the text. The secret travels as a token and
    // comes back as the original.
    auto inPlace = run(client, {ProxyMode::quickRewrite, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, true});
    EXPECT_EQ(test::jsonObject(sentBody(0)).value("intent").toString(), QStringLiteral("key=[SECRET_1]"));
    EXPECT_EQ(inPlace.text, QStringLiteral("new key=") + secret);

    // Without that flag the secret is replaced by `[redacted]`. It never leaves, and there is no
    // token to restore.
    run(client, {ProxyMode::askText, text});
    EXPECT_EQ(test::jsonObject(sentBody(1)).value("intent").toString(), QStringLiteral("key=[redacted]"));
    EXPECT_FALSE(sentBody(1).contains(secret.toUtf8()));
}

// A request that is a password as a whole, sent on purpose, leaves as a
// secret's token (one no other text holds), even with masking switched off,
// and comes back restored in the reply.
TEST_F(AIClientFakeHttpTest, ARequestThatIsASecretLeavesAsItsTokenAndComesBack)
{
    const QString password = QStringLiteral("Summer2024!");
    // The test runs once with masking balanced and once with it off; the secret intent must be
    // tokenised either way.
    for (const bool off : {false, true}) {
        policy = off ? MaskingPolicy::off() : MaskingPolicy::balanced();
        auto client = makeClient();
        // Requests accumulate across the loop, so this run's body is at the count taken before it.
        const int index = int(http->requests().size());
        FakeHttpClient::Reply echo;
        // The selection already contains the literal "[SECRET_1]", so the intent's token is
        // numbered 2.
        echo.chunks = {QByteArray(test::deltaEvent(QStringLiteral("You typed [SECRET_2].")).c_str()), "data: [DONE]\n"};
        http->enqueue(echo);
        CompletionRequest request(ProxyMode::askText, password, QStringLiteral("note [SECRET_1] key=sk-abcdefghijklmnopqrstuvwx"));
        request.intentIsSecret = true;
        const auto reply = run(client, request);
        ASSERT_EQ(int(http->requests().size()), index + 1);
        EXPECT_EQ(test::jsonObject(sentBody(index)).value("intent").toString(), QStringLiteral("[SECRET_2]")) << off;
        EXPECT_FALSE(sentBody(index).contains("Summer2024")) << off;
        EXPECT_EQ(reply.text, QStringLiteral("You typed ") + password + QStringLiteral(".")) << off;
    }
}

TEST_F(AIClientFakeHttpTest, TimeLimitEndsAStreamingReplyAndKeepsWhatArrived)
{
    auto client = makeClient();
    FakeHttpClient::Reply slow;
    slow.chunks = {QByteArray(test::deltaEvent(QStringLiteral("first")).c_str())};
    // `keepOpen` leaves the body open after its chunks, so only the time limit can end it.
    slow.keepOpen = true;
    http->enqueue(slow);

    auto reply = client.complete({ProxyMode::askText, QStringLiteral("q")});
    std::optional<QString> piece;
    bool gotPiece = false;
    auto first = [&]() -> QCoro::Task<void> {
        piece = co_await reply.next();
        gotPiece = true;
    };
    auto task = first();
    ASSERT_TRUE(test::waitUntil([&] { return gotPiece; }));
    EXPECT_EQ(piece, QStringLiteral("first"));

    // At 59.9 s there is still no error. The last 0.1 s reaches the 60 s the client was built
    // with.
    clock->advance(seconds(59.9));
    EXPECT_FALSE(reply.error());
    clock->advance(seconds(0.1));
    // After the time limit there are no more pieces, the error is `requestTimedOut`, and the open
    // HTTP body is cancelled.
    auto rest = test::await(reply.collect());
    EXPECT_TRUE(rest.pieces.isEmpty());
    EXPECT_EQ(rest.error, AIClientError::requestTimedOut());
    EXPECT_TRUE(test::waitUntil([&] { return http->body(0).wasCancelled(); }));
}

TEST_F(AIClientFakeHttpTest, LoadFailuresEndTheReply)
{
    auto client = makeClient();
    struct Case
    {
        const char *name;
        FakeHttpClient::Reply reply;
        QStringList pieces;
        AIClientError error;
    };
    FakeHttpClient::Reply offline;
    // `openError` fails before any body arrives. `bodyError` fails after the scripted chunks.
    offline.openError = HttpError{HttpError::Code::notConnectedToInternet, {}};
    FakeHttpClient::Reply refused;
    refused.openError = HttpError{HttpError::Code::cannotConnectToHost, {}};
    FakeHttpClient::Reply dropped;
    dropped.chunks = {QByteArray(test::deltaEvent(QStringLiteral("half")).c_str())};
    dropped.bodyError = HttpError{HttpError::Code::networkConnectionLost, {}};
    FakeHttpClient::Reply stalled;
    stalled.bodyError = HttpError{HttpError::Code::timedOut, {}};
    FakeHttpClient::Reply notHttp;
    // A status of -1 means the response has no HTTP status, and it is reported as
    // `badServerResponse`.
    notHttp.status = -1;
    // No network and a lost connection both become `offline`, and the "half" piece is kept. Other
    // failures stay network errors with their own code.
    const Case cases[] = {
        {"no network", offline, {}, AIClientError::offline()},
        {"refused", refused, {}, AIClientError::network({HttpError::Code::cannotConnectToHost, {}})},
        {"connection lost mid-reply", dropped, {QStringLiteral("half")}, AIClientError::offline()},
        {"no data for the transfer time-out", stalled, {}, AIClientError::network({HttpError::Code::timedOut, {}})},
        {"not an HTTP response", notHttp, {}, AIClientError::network({HttpError::Code::badServerResponse, {}})},
    };
    for (const Case &c : cases) {
        http->enqueue(c.reply);
        auto result = run(client, {ProxyMode::askText, QStringLiteral("q")});
        EXPECT_EQ(result.pieces, c.pieces) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
}

TEST_F(AIClientFakeHttpTest, TokenProviderFailureSendsNothing)
{
    struct Case
    {
        AccessTokenError error;
        AIClientError expected;
    };
    // A token that could not be had for want of the backend asks for no
    // sign-in: the user reads why the backend was out of reach.
    using K = AccessTokenError::Kind;
    // `failed` becomes `unauthorized` and `canceled` stays `canceled`. `unreachable` maps through
    // `BackendReach` to a network error with a matching code.
    for (const Case &c :
         {Case{{K::failed, QStringLiteral("signed out")}, AIClientError::unauthorized()},
          Case{{K::canceled, QStringLiteral("stopped")}, AIClientError::canceled()},
          Case{{K::unreachable, QStringLiteral("network"), BackendReach::network},
               AIClientError::network({HttpError::Code::other})},
          Case{{K::unreachable, QStringLiteral("network"), BackendReach::localBackendStopped},
               AIClientError::network({HttpError::Code::localServerNotRunning})},
          Case{{K::unreachable, QStringLiteral("network"), BackendReach::backendNotAnswering},
               AIClientError::network({HttpError::Code::cannotConnectToHost})}}) {
        tokens = FakeAccessTokenProvider::failing(c.error);
        auto client = makeClient();
        auto result = run(client, {ProxyMode::askText, QStringLiteral("q")});
        EXPECT_EQ(result.error, c.expected);
        // The token was requested once, with no refresh.
        EXPECT_EQ(tokens->calls(), std::vector<bool>{false});
    }
    // Across all the cases, no HTTP request was ever sent.
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(AIClientFakeHttpTest, DroppingTheStreamCancelsTheRequestAndItsTimer)
{
    auto client = makeClient();
    FakeHttpClient::Reply open;
    open.keepOpen = true;
    http->enqueue(open);
    {
        auto reply = client.complete({ProxyMode::askText, QStringLiteral("q")});
        // Waits until the request is open; the scope then ends and drops the stream.
        ASSERT_TRUE(test::waitUntil([&] { return http->openedCount() == 1; }));
    }
    EXPECT_TRUE(test::waitUntil([&] { return http->body(0).wasCancelled(); }));
    // Dropping the stream also cancels the time-limit sleep pending on the test clock.
    EXPECT_TRUE(test::waitUntil([&] { return clock->pendingSleeps() == 0; }));
}
