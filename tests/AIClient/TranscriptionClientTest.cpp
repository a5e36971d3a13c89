// The transcription upload against a real HTTP server on the loopback interface.

#include "AIClient/FakeAccessTokenProvider.h"
#include "ClientTestSupport.h"
#include "AIClient/TranscriptionClient.h"
#include "LocalHttpServer.h"
#include "Platform/Http/FakeHttpClient.h"
#include "Platform/Http/QtHttpClient.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>

using namespace solvane;
using Server = test::LocalHttpServer;

namespace {

// The route the server answers and the client posts to; every handler here is registered on it.
const char *kPath = "/functions/v1/transcribe";

// A fresh loopback server per test and a counting token provider; the tests expect it to hand out
// token-1 and then token-2.
class TranscriptionClientTest : public ::testing::Test
{
protected:
    Server server;
    std::shared_ptr<FakeAccessTokenProvider> tokens = FakeAccessTokenProvider::counting();
    // The explicit length of 16 keeps the embedded zero bytes, which a plain C-string constructor
    // would stop at; 100 filler bytes follow, for 116 in all.
    QByteArray wav = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(100, '\x01');

    // Reads the tokens member when called, so a test that replaces the provider first gets the new
    // one; the HTTP client defaults to the real Qt one.
    TranscriptionClient makeClient(std::shared_ptr<HttpClient> http = std::make_shared<QtHttpClient>())
    {
        return TranscriptionClient(std::move(http), server.url(QString::fromLatin1(kPath)), QStringLiteral("anon-key"),
                                   tokens);
    }

    // Builds a fresh client on each call and blocks on its upload, passing through the optional
    // cancellation token.
    TranscriptionOutcome transcribe(CancellationToken token = {})
    {
        auto client = makeClient();
        return test::awaitValue(client.transcribe(wav, token));
    }

    // Answers every post to the route with a fixed status and JSON body; the lambda holds copies,
    // so the arguments need not outlive the call.
    void respond(int status, std::string body)
    {
        server.post(kPath, [status, body](const httplib::Request &, httplib::Response &res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
};

// Gives the AIClientError of a failed outcome. Success and a failure of another alternative, such
// as an AccessTokenError, both give nullopt, so a comparison with an expected error fails in
// either case.
std::optional<AIClientError> clientError(const TranscriptionOutcome &outcome)
{
    if (outcome)
        return std::nullopt;
    if (auto *error = std::get_if<AIClientError>(&outcome.error()))
        return *error;
    return std::nullopt;
}

} // namespace

TEST_F(TranscriptionClientTest, UploadsOneMultipartPartAndReadsTheReply)
{
    // Leading and trailing spaces in text are kept as sent, and the unknown extra key is ignored.
    respond(200, R"({"text":" Hello there ","language":"en","confidence":0.75,"extra":1})");
    const auto outcome = transcribe();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome.value(), (TranscriptionResult{QStringLiteral(" Hello there "), QStringLiteral("en"), 0.75}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto &request = requests[0];
    EXPECT_EQ(request.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(request.header("apikey"), "anon-key");
    const std::string contentType = request.header("Content-Type");
    const QRegularExpression form(QStringLiteral(
        "^multipart/form-data; boundary=(solvane\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
    const auto match = form.match(QString::fromStdString(contentType));
    ASSERT_TRUE(match.hasMatch()) << contentType;
    const std::string boundary = match.captured(1).toStdString();
    // The boundary is 'solvane.' plus an uppercase UUID: 8 + 36 = 44 characters.
    EXPECT_EQ(boundary.size(), 44u);
    // The framing adds 198 bytes: 48 for the opening dash line, 71 for Content-Disposition with
    // its CRLF, 27 for Content-Type and the blank line, then 4 + 44 + 4 for the closing line.
    EXPECT_EQ(request.header("Content-Length"), std::to_string(wav.size() + 198));
    ASSERT_EQ(request.parts.size(), 1u);
    EXPECT_EQ(request.parts[0].name, "file");
    EXPECT_EQ(request.parts[0].filename, "dictation.wav");
    EXPECT_EQ(request.parts[0].content_type, "audio/wav");
    EXPECT_EQ(request.parts[0].content, wav.toStdString());
}

TEST_F(TranscriptionClientTest, FormBodyIsTheWavBetweenFixedLines)
{
    const QByteArray boundary = TranscriptionClient::makeBoundary();
    // Two calls must differ, so every upload gets a fresh boundary.
    EXPECT_NE(boundary, TranscriptionClient::makeBoundary());
    const QByteArray body = TranscriptionClient::multipartBody(wav, boundary);
    EXPECT_EQ(body, "--" + boundary + "\r\n"
                    "Content-Disposition: form-data; name=\"file\"; filename=\"dictation.wav\"\r\n"
                    "Content-Type: audio/wav\r\n\r\n"
                        + wav + "\r\n--" + boundary + "--\r\n");
    EXPECT_EQ(body.size(), wav.size() + 198);
}

TEST_F(TranscriptionClientTest, RepliesOfSuccessAndRefusal)
{
    const QDateTime monday(QDate(2025, 1, 6), QTime(0, 0), Qt::UTC);
    struct Case
    {
        int status;
        std::string body;
        std::optional<TranscriptionResult> result;
        std::optional<AIClientError> error;
    };
    // Each row holds a status, a body, and either the expected result or the expected error. A 200
    // succeeds only with a text field. A known error code maps to a user-facing message only at
    // its own status, 402 and 403 map to dedicated errors, and a 429 body is parsed as a quota.
    const Case cases[] = {
        {200, R"({"text":"Hello"})", TranscriptionResult{QStringLiteral("Hello"), std::nullopt, std::nullopt}, {}},
        {200, R"({"language":"en"})", {}, AIClientError::http(200)},
        {200, "Hello", {}, AIClientError::http(200)},
        {413, R"({"error":"audio_too_large"})", {}, AIClientError::http(413, QStringLiteral("That recording is too long."))},
        {422, R"({"error":"no_speech_detected"})", {},
         AIClientError::http(422, QStringLiteral("Didn't catch anything. Try again."))},
        {400, R"({"error":"audio_too_short"})", {}, AIClientError::http(400, QStringLiteral("That recording was too short."))},
        {415, R"({"error":"unsupported_audio_type"})", {},
         AIClientError::http(415, QStringLiteral("That audio format isn't supported."))},
        {502, R"({"error":"transcription_failed"})", {},
         AIClientError::http(502, QStringLiteral("Couldn't transcribe — try again."))},
        // Each client knows only its own codes.
        {500, R"({"error":"payload_too_large"})", {}, AIClientError::http(500)},
        {402, "{}", {}, AIClientError::paymentRequired()},
        {403, "{}", {}, AIClientError::emailUnverified()},
        {429, R"({"reset_at":"2025-01-06T00:00:00Z","used":3,"limit":5})", {}, AIClientError::quotaExceeded(monday, 3, 5)},
        // A character cut at byte 4096 makes the body unreadable.
        {500, R"({"error":"transcription_failed","pad":")" + std::string(4094 - 38, 'x') + "\xc3\xa9\"}", {},
         AIClientError::http(500)},
    };
    // In the last row the prefix is 39 bytes, so 4056 'x' characters put the first byte of the
    // two-byte character at byte 4096 and its second just past it.
    for (const Case &c : cases) {
        // Each row gets its own server, so handlers and request logs never carry over between
        // rows.
        Server local;
        local.post(kPath, [&c](const httplib::Request &, httplib::Response &res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        TranscriptionClient client(std::make_shared<QtHttpClient>(), local.url(QString::fromLatin1(kPath)),
                                   QStringLiteral("anon-key"), tokens);
        const auto outcome = test::awaitValue(client.transcribe(wav));
        if (c.result) {
            ASSERT_TRUE(outcome) << c.status << " " << c.body;
            EXPECT_EQ(outcome.value(), *c.result);
        } else {
            // Only the first 60 bytes of the body are printed, which keeps the padded row's
            // message short.
            EXPECT_EQ(clientError(outcome), c.error) << c.status << " " << c.body.substr(0, 60);
        }
    }
}

TEST_F(TranscriptionClientTest, RefusedTokenIsRefreshedAndTheUploadSentWithANewBoundary)
{
    // Atomic because the handler runs on the server's threads.
    std::atomic<int> calls = 0;
    server.post(kPath, [&calls](const httplib::Request &, httplib::Response &res) {
        // Only the first request is refused with 401; every later one succeeds.
        if (++calls == 1) {
            res.status = 401;
            res.set_content(R"({"code":401,"message":"Invalid JWT"})", "application/json");
            return;
        }
        res.set_content(R"({"text":"again"})", "application/json");
    });
    const auto outcome = transcribe();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome.value().text, QStringLiteral("again"));
    // The first token request is not forced; the one made after the 401 is.
    EXPECT_EQ(tokens->calls(), (std::vector<bool>{false, true}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer token-2");
    // The retried upload builds a new boundary, so the two Content-Type headers differ.
    EXPECT_NE(requests[0].header("Content-Type"), requests[1].header("Content-Type"));
}

TEST_F(TranscriptionClientTest, SecondRefusalIsUnauthorized)
{
    respond(401, R"({"code":401,"message":"Invalid JWT"})");
    // One retry after a refresh, then the error, with no third attempt.
    EXPECT_EQ(clientError(transcribe()), AIClientError::unauthorized());
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(TranscriptionClientTest, TokenProviderFailurePassesOnAndSendsNothing)
{
    const AccessTokenError failure{AccessTokenError::Kind::failed, QStringLiteral("not signed in")};
    // Replaced before transcribe(), which builds its client from the current provider.
    tokens = FakeAccessTokenProvider::failing(failure);
    const auto outcome = transcribe();
    ASSERT_FALSE(outcome);
    ASSERT_TRUE(std::holds_alternative<AccessTokenError>(outcome.error()));
    EXPECT_EQ(std::get<AccessTokenError>(outcome.error()), failure);
    // The provider's failure comes back unchanged, and no request reaches the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TranscriptionClientTest, CancelledUploadIsCanceledNotANetworkFailure)
{
    // The handler blocks on a server thread for up to three seconds until released, so the upload
    // is still in flight when cancelled.
    server.post(kPath, [this](const httplib::Request &, httplib::Response &res) {
        server.waitForRelease(std::chrono::seconds(3));
        res.set_content(R"({"text":"late"})", "application/json");
    });
    CancellationSource cancel;
    auto client = makeClient();
    std::optional<TranscriptionOutcome> outcome;
    auto upload = [&]() -> QCoro::Task<void> { outcome = co_await client.transcribe(wav, cancel.token()); };
    auto task = upload();
    // Cancels only once the server holds the request, so the cancel hits an open connection rather
    // than one not yet made.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
    cancel.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(clientError(*outcome), AIClientError::canceled());
    // Lets the blocked handler return, so the server can shut down without waiting out its
    // timeout.
    server.release();
}

TEST_F(TranscriptionClientTest, LostConnectivityIsOffline)
{
    auto http = std::make_shared<FakeHttpClient>();
    FakeHttpClient::Reply offline;
    // The scripted reply fails on open as not connected; no server is contacted.
    offline.openError = HttpError{HttpError::Code::notConnectedToInternet, {}};
    http->enqueue(offline);
    auto client = makeClient(http);
    EXPECT_EQ(clientError(test::awaitValue(client.transcribe(wav))), AIClientError::offline());
}
