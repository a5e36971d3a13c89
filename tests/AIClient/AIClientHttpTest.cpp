// The AI client against a real HTTP server on the loopback interface.

#include "AIClient/AIClient.h"
#include "ClientTestSupport.h"
#include "LocalHttpServer.h"
#include "Platform/Http/QtHttpClient.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace solvane;
using Server = test::LocalHttpServer;

namespace {

const char *kPath = "/functions/v1/ai-proxy";

// Each test gets its own loopback server and a counting token provider, so the first request
// carries `token-1`.
class AIClientHttpTest : public ::testing::Test
{
protected:
    Server server;
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>();
    std::shared_ptr<FakeAccessTokenProvider> tokens = FakeAccessTokenProvider::counting();

    // An empty endpoint means the fixture's server. Cases that need their own server pass its URL.
    AIClient makeClient(QUrl endpoint = {})
    {
        if (endpoint.isEmpty())
            endpoint = server.url(QString::fromLatin1(kPath));
        return AIClient(http, endpoint, QStringLiteral("anon-key"), seconds(60), tokens, test::makeMasker(),
                        [] { return MaskingPolicy::balanced(); }, Clock::system());
    }

    AIReplyStream::Collected run(const QString &intent, std::optional<QString> selection = std::nullopt)
    {
        auto client = makeClient();
        auto reply = client.complete({ProxyMode::askText, intent, std::move(selection)});
        return test::await(reply.collect());
    }

    // Answers every request with `status` and `body`.
    void respond(int status, std::string body, std::string contentType = "application/json")
    {
        // `status`, `body` and `contentType` are captured by copy because the handler runs on the
        // server's thread after `respond` has returned.
        server.post(kPath, [status, body, contentType](const httplib::Request &, httplib::Response &res) {
            res.status = status;
            res.set_content(body, contentType.c_str());
        });
    }

    // Streams the events one write at a time.
    void stream(std::vector<std::string> events)
    {
        // The events are copied into the handler. The 2 ms pause between writes makes them tend to
        // arrive as separate reads.
        server.post(kPath, [events](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("text/event-stream", [events](size_t, httplib::DataSink &sink) {
                for (const std::string &event : events) {
                    if (!sink.write(event.data(), event.size()))
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                sink.done();
                return true;
            });
        });
    }
};

} // namespace

TEST_F(AIClientHttpTest, StreamsTheReplyRestoredPieceByPieceAsItArrives)
{
    // The reply holds a token cut across two events; the server waits after
    // the first events until the test has seen a piece.
    server.post(kPath, [this](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink &sink) {
            // The head splits `[PERSON_1]` across two events with a comment line between them. The
            // client must hold back "[PER" until the rest arrives before it can restore the name.
            const std::string head = test::deltaEvent(QStringLiteral("Hi [PER")) + ": keep-alive\n\n"
                                     + test::deltaEvent(QStringLiteral("SON_1], mail [EMAIL_1]"));
            sink.write(head.data(), head.size());
            // The server thread blocks here until the test calls `release`, so the test sees the
            // restored head while the stream is still open.
            server.waitForRelease();
            // The tail holds a token split over two events that never finishes, then `[DONE]`,
            // then an event after done that must be ignored.
            const std::string tail = test::deltaEvent(QStringLiteral(" [EM")) + test::deltaEvent(QStringLiteral("AIL_"))
                                     + test::doneEvent() + test::deltaEvent(QStringLiteral("after done"));
            sink.write(tail.data(), tail.size());
            sink.done();
            return true;
        });
    });

    auto client = makeClient();
    // Intent and selection are masked with one map. The name becomes `[PERSON_1]` and the address
    // `[EMAIL_1]`, matching the tokens the server sends back.
    auto reply = client.complete(
        {ProxyMode::askText, QStringLiteral("Reply to Ann Lee"), QStringLiteral("From ann@example.com")});
    QStringList pieces;
    bool ended = false;
    // The consumer coroutine pulls pieces until `next()` yields `nullopt`, then sets `ended`.
    auto consume = [&]() -> QCoro::Task<void> {
        while (auto piece = co_await reply.next())
            pieces.append(*piece);
        ended = true;
    };
    auto task = consume();
    // Waiting for the restored email proves that pieces are delivered before the stream ends.
    ASSERT_TRUE(test::waitUntil([&] { return pieces.join(QString()).contains(QStringLiteral("ann@example.com")); }));
    EXPECT_FALSE(ended);
    EXPECT_EQ(pieces.join(QString()), QStringLiteral("Hi Ann Lee, mail ann@example.com"));
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_FALSE(reply.error());
    // The unfinished token at "[DONE]" comes out through the flush, as it was.
    EXPECT_EQ(pieces.join(QString()), QStringLiteral("Hi Ann Lee, mail ann@example.com [EMAIL_"));
    // Holding back a partial token never produces an empty piece.
    EXPECT_FALSE(pieces.contains(QString()));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The counting provider gave `token-1`, and `apikey` is the key the client was built with.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[0].header("apikey"), "anon-key");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // `QJsonDocument` writes keys in sorted order, so the body can be compared as an exact string.
    EXPECT_EQ(requests[0].body, R"({"intent":"Reply to [PERSON_1]","mode":"ask_text","selection":"From [EMAIL_1]"})");
}

TEST_F(AIClientHttpTest, ReadsOnlyDataLinesOfTheEventStream)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> events;
        QString text;
        std::optional<AIClientError> error;
    };
    // Each body is sent whole rather than streamed, so parsing is tested independently of how the
    // chunks are split. CR, CRLF and LF all end a line. "data:[DONE]" without a space is not the
    // end marker. A non-null `error` ends the reply as `providerFailed`, keeping earlier text but
    // dropping that event's content and everything after it.
    const Case cases[] = {
        {"only [DONE]", {test::doneEvent()}, QString(), std::nullopt},
        {"empty body", {}, QString(), std::nullopt},
        {"Hel, lo, [DONE]", {test::deltaEvent("Hel"), test::deltaEvent("lo"), test::doneEvent()}, "Hello", std::nullopt},
        {"CRLF and CR line ends", {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\n",
                                   "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\r\r", "data: [DONE]\r\n"},
         "ab", std::nullopt},
        {"no space after data: does not end the reply",
         {"data:[DONE]\n\n", test::deltaEvent("still here")}, "still here", std::nullopt},
        {"comments, event and id lines are ignored",
         {": ping\n", "event: message\nid: 7\n", test::deltaEvent("x"), "retry: 10\n"}, "x", std::nullopt},
        {"empty choices and role-only deltas give nothing",
         {"data: {\"choices\":[]}\n\n", "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n",
          test::deltaEvent("y"), test::doneEvent()},
         "y", std::nullopt},
        {"a payload that is not JSON gives nothing", {"data: {oops\n\n", test::deltaEvent("z")}, "z", std::nullopt},
        {"error null with content", {"data: {\"error\":null,\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n"}, "x",
         std::nullopt},
        {"model failure after a piece",
         {test::deltaEvent("partial"), "data: {\"error\":\"upstream\",\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n",
          test::deltaEvent("never")},
         "partial", AIClientError::providerFailed()},
    };
    for (const Case &c : cases) {
        Server local;
        std::vector<std::string> events = c.events;
        // Bodies are joined into one response, so each case needs its own server on its own port.
        local.post(kPath, [events](const httplib::Request &, httplib::Response &res) {
            std::string body;
            for (const auto &event : events)
                body += event;
            res.set_content(body, "text/event-stream");
        });
        auto client = makeClient(local.url(QString::fromLatin1(kPath)));
        auto reply = client.complete({ProxyMode::askText, QStringLiteral("q")});
        const auto result = test::await(reply.collect());
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
}

// The first request is refused with a 401 and the second succeeds.
TEST_F(AIClientHttpTest, RefusedTokenIsRefreshedOnceAndTheRequestSentAgain)
{
    std::atomic<int> calls = 0;
    server.post(kPath, [&calls](const httplib::Request &, httplib::Response &res) {
        if (++calls == 1) {
            res.status = 401;
            res.set_content(R"({"code":401,"message":"Invalid JWT"})", "application/json");
            return;
        }
        res.set_content(test::deltaEvent("ok") + test::doneEvent(), "text/event-stream");
    });
    auto result = run(QStringLiteral("q"));
    EXPECT_EQ(result.text, QStringLiteral("ok"));
    EXPECT_FALSE(result.error);
    // Only the second token request asks for a refresh.
    EXPECT_EQ(tokens->calls(), (std::vector<bool>{false, true}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer token-2");
    // The retry resends the same masked body unchanged; only the bearer token differs.
    EXPECT_EQ(requests[0].body, requests[1].body);
}

TEST_F(AIClientHttpTest, SecondRefusalIsUnauthorized)
{
    // Every request is refused. After one refresh the client gives up, so there are exactly two
    // requests and the result is `unauthorized`.
    respond(401, R"({"code":401,"message":"Invalid JWT"})");
    auto result = run(QStringLiteral("q"));
    EXPECT_EQ(result.error, AIClientError::unauthorized());
    EXPECT_EQ(tokens->calls(), (std::vector<bool>{false, true}));
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(AIClientHttpTest, ErrorStatusesAndBodiesBecomeTheirFailures)
{
    // An error body of many lines is read only until it passes 4096 characters,
    // so its JSON is cut and gives no code.
    std::string longBody = "{\"error\":\"payload_too_large\",\n";
    // Each pad line is about 101 characters, so 60 of them push the body past 6000. The cut at
    // 4096 leaves JSON that does not parse.
    for (int i = 0; i < 60; ++i)
        longBody += "\"pad" + std::to_string(i) + "\":\"" + std::string(90, 'x') + "\",\n";
    longBody += "\"end\":1}";
    struct Case
    {
        int status;
        std::string body;
        AIClientError error;
    };
    // Known error codes map to messages by code, not by status: `payload_too_large` on a 500 gets
    // the same text as `screenshot_too_large` on a 413. An unrecognised code gets a generic
    // message. Plain text, empty bodies and `no_speech_detected` give a bare http error. 402, 403
    // and 429 map to their own kinds, and a 429 body's fields are parsed when present.
    const Case cases[] = {
        {500, R"({"error":"payload_too_large"})",
         AIClientError::http(500, QStringLiteral("That input is too large. Try a smaller screenshot or selection."))},
        {413, R"({"error":"screenshot_too_large"})",
         AIClientError::http(413, QStringLiteral("That input is too large. Try a smaller screenshot or selection."))},
        {400, R"({"error":"intent_too_long"})",
         AIClientError::http(400, QStringLiteral("That text is too long. Try a shorter selection."))},
        {400, R"({"error":"empty_intent"})", AIClientError::http(400, QStringLiteral("Nothing to send."))},
        {400, R"({"error":"invalid_target_person_id"})",
         AIClientError::http(400, QStringLiteral("Something went wrong with that request."))},
        {422, R"({"error":"no_speech_detected"})", AIClientError::http(422)},
        {400, "Bad Request", AIClientError::http(400)},
        {503, "", AIClientError::http(503)},
        {500, longBody, AIClientError::http(500)},
        {402, R"({"error":"payment_required"})", AIClientError::paymentRequired()},
        {403, R"({"error":"email_not_verified"})", AIClientError::emailUnverified()},
        {429, "", AIClientError::quotaExceeded(std::nullopt, std::nullopt, std::nullopt)},
        {429, R"({"reset_at":"2025-01-06T00:00:00Z","used":120,"limit":500})",
         AIClientError::quotaExceeded(QDateTime(QDate(2025, 1, 6), QTime(0, 0), Qt::UTC), 120, 500)},
    };
    for (const Case &c : cases) {
        Server local;
        // Capturing `c` by reference is fine because the array outlives each iteration's server.
        local.post(kPath, [&c](const httplib::Request &, httplib::Response &res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        auto client = makeClient(local.url(QString::fromLatin1(kPath)));
        auto reply = client.complete({ProxyMode::askText, QStringLiteral("q")});
        const auto result = test::await(reply.collect());
        EXPECT_EQ(result.error, c.error) << c.status << " " << c.body.substr(0, 60);
        // A failed reply delivers no pieces at all.
        EXPECT_TRUE(result.pieces.isEmpty());
    }
}

TEST_F(AIClientHttpTest, ConsumerThatStopsCancelsTheRequest)
{
    std::atomic<bool> clientGone = false;
    server.post(kPath, [&clientGone](const httplib::Request &, httplib::Response &res) {
        // `offset` counts the bytes written so far. The first call writes a delta; later calls
        // write keep-alive comments until a write fails.
        res.set_chunked_content_provider("text/event-stream", [&clientGone](size_t offset, httplib::DataSink &sink) {
            const std::string event = offset == 0 ? test::deltaEvent("first") : std::string(": still writing\n");
            if (!sink.write(event.data(), event.size())) {
                clientGone = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return offset < 3300; // bounded: about 200 keep-alives, 4 s at most
        });
    });
    auto client = makeClient();
    {
        auto reply = client.complete({ProxyMode::askText, QStringLiteral("q")});
        EXPECT_EQ(test::await(reply.next()), QStringLiteral("first"));
    }
    // The 5 s wait covers the server's own bound of about 4 s.
    EXPECT_TRUE(test::waitUntil([&] { return clientGone.load(); }, 5000));
}

TEST_F(AIClientHttpTest, ServerThatCannotBeReachedIsANetworkFailure)
{
    QUrl closed = server.url(QString::fromLatin1(kPath));
    {
        // A port that was just free.
        Server other;
        // The port comes from a server that is destroyed at the end of the block, so nothing
        // listens there when the client connects.
        closed.setPort(other.port());
    }
    auto client = makeClient(closed);
    auto reply = client.complete({ProxyMode::askText, QStringLiteral("q")});
    const auto result = test::await(reply.collect());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, AIClientError::Kind::network);
    // `urlError` keeps the code of the underlying HTTP error.
    EXPECT_EQ(result.error->urlError->code, HttpError::Code::cannotConnectToHost);
}

// The network layer takes a connection dropped between two chunks for the end
// of the body now and then (which one it sees first is a race): a cut reply
// must fail either way, never pass for a short one. Repeated to meet both.
TEST_F(AIClientHttpTest, StreamThatBreaksOffIsAFailureNotAShortReply)
{
    // The server goes away after the first piece, before the end of the stream.
    server.post(kPath, [](const httplib::Request &, httplib::Response &res) {
        // The provider returns `false` on its second call, so the server closes the connection
        // without the terminating chunk.
        res.set_chunked_content_provider("text/event-stream", [](size_t offset, httplib::DataSink &sink) {
            if (offset > 0)
                return false;
            const std::string event = test::deltaEvent("The first half");
            sink.write(event.data(), event.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        });
    });
    // The loop runs 20 times because whether the drop is seen as an error or as the end of the
    // body is a race.
    for (int i = 0; i < 20; ++i) {
        const auto result = run(QStringLiteral("q"));
        ASSERT_TRUE(result.error) << "run " << i << " ended as a reply: " << result.text.toStdString();
        // Both outcomes must become `offline`.
        EXPECT_EQ(result.error, AIClientError::offline()) << result.error->debugDescription().toStdString();
    }
}
