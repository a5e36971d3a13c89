/*
 * Exercises QtHttpClient against a local HTTP server on the loopback interface. post() builds each
 * request, and openSync() drives the client's open coroutine to completion with test::await; the
 * response body is then read chunk by chunk. Handlers that block in waitForRelease() keep a
 * chunked body half-sent until the test calls release(), which lets the test decide when data
 * arrives. The tests cover how Qt reply errors map to HttpError codes, bodies read while they
 * stream, cancellation, transfer time-outs, redirects kept to the caller's origin, and response
 * size limits.
 */
#include "Foundation/RecordingLogSink.h"
#include "LocalHttpServer.h"
#include "Platform/Http/QtHttpClient.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <tuple>

using namespace solvane;

namespace {

// Every request carries the same Content-Type and apikey headers and the body "{}", which the
// streaming test checks on the server side; transferTimeout stays Duration::zero() unless a test
// passes one.
HttpRequest post(const QUrl &url, Duration transferTimeout = Duration::zero())
{
    HttpRequest request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}, {"apikey", "k"}};
    request.body = "{}";
    request.transferTimeout = transferTimeout;
    return request;
}

using OpenResult = Result<std::unique_ptr<HttpResponse>, HttpError>;

// Runs open() to completion on the calling thread: the lambda fills `result` by reference, and
// test::await returns only after the coroutine finishes, so the dereference below finds it filled.
OpenResult openSync(QtHttpClient &client, HttpRequest request, CancellationToken token = {})
{
    std::optional<OpenResult> result;
    auto open = [&]() -> QCoro::Task<void> { result.emplace(co_await client.open(std::move(request), token)); };
    test::await(open());
    return std::move(*result);
}

// On failure it records a non-fatal expectation that names the error code and returns nullptr, so
// callers ASSERT_TRUE on the pointer before using it.
std::unique_ptr<HttpResponse> openOrFail(QtHttpClient &client, HttpRequest request, CancellationToken token = {})
{
    auto result = openSync(client, std::move(request), token);
    EXPECT_TRUE(result) << (result ? "" : httpErrorCodeName(result.error().code).toStdString());
    return result ? std::move(result).value() : nullptr;
}

} // namespace

TEST(QtHttpClientTest, MapsReplyErrorsToLoadFailuresButNotHttpStatuses)
{
    using E = QNetworkReply::NetworkError;
    using C = HttpError::Code;
    // A null `code` means mapReplyError returns no error, so the reply counts as a response.
    // `aborted` selects the case: OperationCanceledError maps to cancelled when it is true and to
    // timedOut when it is false.
    struct Case
    {
        E error;
        bool aborted;
        std::optional<C> code;
    };
    const Case cases[] = {
        {E::NoError, false, std::nullopt},
        {E::ContentNotFoundError, false, std::nullopt},
        {E::AuthenticationRequiredError, false, std::nullopt},
        {E::InternalServerError, false, std::nullopt},
        {E::ServiceUnavailableError, false, std::nullopt},
        {E::ConnectionRefusedError, false, C::cannotConnectToHost},
        {E::RemoteHostClosedError, false, C::networkConnectionLost},
        {E::HostNotFoundError, false, C::cannotFindHost},
        {E::TimeoutError, false, C::timedOut},
        {E::OperationCanceledError, true, C::cancelled},
        // Qt reports its transfer time-out as a cancelled operation.
        {E::OperationCanceledError, false, C::timedOut},
        {E::TemporaryNetworkFailureError, false, C::notConnectedToInternet},
        {E::NetworkSessionFailedError, false, C::notConnectedToInternet},
        {E::ProtocolFailure, false, C::badServerResponse},
        // Qt reports a 400 status this way; the reply is still a response.
        {E::ProtocolInvalidOperationError, false, std::nullopt},
        {E::SslHandshakeFailedError, false, C::secureConnectionFailed},
        {E::UnknownNetworkError, false, C::other},
    };
    for (const Case &c : cases) {
        const auto mapped = QtHttpClient::mapReplyError(c.error, c.aborted);
        // Both sides are compared as optionals, so a case that expects nullopt fails if any error
        // comes back; int(c.error) labels the failing case.
        EXPECT_EQ(mapped ? std::optional(mapped->code) : std::nullopt, c.code) << int(c.error);
    }
}

TEST(QtHttpClientTest, OpensOnTheHeadAndReadsTheBodyAsItArrives)
{
    test::LocalHttpServer server;
    server.post("/stream", [&server](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_header("X-Reply", "yes");
        // The provider sends "first\n" and then blocks until release(). The read below can
        // therefore return only that chunk, which shows read() returns before the body is
        // complete.
        res.set_chunked_content_provider("text/event-stream", [&server](size_t, httplib::DataSink &sink) {
            sink.write("first\n", 6);
            server.waitForRelease();
            sink.write("second\n", 7);
            sink.done();
            return true;
        });
    });
    QtHttpClient client;
    auto response = openOrFail(client, post(server.url(QStringLiteral("/stream"))));
    ASSERT_TRUE(response);
    // An error status is still a response whose body can be read.
    EXPECT_EQ(response->status(), 404);
    // The server sets "X-Reply"; looking it up as "x-reply" expects header names to match without
    // regard to case.
    EXPECT_EQ(response->header("x-reply"), "yes");
    EXPECT_EQ(test::await(response->read()), "first\n");
    server.release();
    EXPECT_EQ(test::await(response->readAll()), "second\n");
    // Once readAll has drained the body, another read returns an empty array; the read loops in
    // the later tests rely on this end-of-body signal.
    EXPECT_EQ(test::await(response->read()), QByteArray());
    EXPECT_FALSE(response->error());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("apikey"), "k");
    EXPECT_EQ(requests[0].body, "{}");
}

TEST(QtHttpClientTest, CancellingTheTokenAbortsAPendingRead)
{
    test::LocalHttpServer server;
    server.post("/slow", [&server](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/event-stream", [&server](size_t, httplib::DataSink &sink) {
            sink.write("a", 1);
            server.waitForRelease();
            sink.done();
            return true;
        });
    });
    QtHttpClient client;
    CancellationSource cancel;
    auto response = openOrFail(client, post(server.url(QStringLiteral("/slow"))), cancel.token());
    ASSERT_TRUE(response);
    EXPECT_EQ(test::await(response->read()), "a");
    // The pending read below waits on a server that holds back the rest of the body, so the
    // cancellation 50 ms later is what ends it: the read returns empty and the error becomes
    // cancelled.
    QTimer::singleShot(50, [&cancel] { cancel.cancel(); });
    EXPECT_EQ(test::await(response->read()), QByteArray());
    ASSERT_TRUE(response->error());
    EXPECT_EQ(response->error()->code, HttpError::Code::cancelled);
    // Unblocks the handler that is still waiting in waitForRelease.
    server.release();
}

TEST(QtHttpClientTest, SilenceLongerThanTheTransferTimeoutIsATimeOut)
{
    test::LocalHttpServer server;
    server.post("/silent", [&server](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/event-stream", [&server](size_t, httplib::DataSink &sink) {
            sink.write("a", 1);
            // The server stays silent for up to 3 s after "a", longer than the 1 s transfer
            // timeout given below. readAll therefore returns the partial body, with timedOut as
            // the error.
            server.waitForRelease(std::chrono::seconds(3));
            sink.done();
            return true;
        });
    });
    QtHttpClient client;
    auto response = openOrFail(client, post(server.url(QStringLiteral("/silent")), seconds(1)));
    ASSERT_TRUE(response);
    const QByteArray body = test::await(response->readAll());
    EXPECT_EQ(body, "a");
    ASSERT_TRUE(response->error());
    EXPECT_EQ(response->error()->code, HttpError::Code::timedOut);
    server.release();
}

TEST(QtHttpClientTest, CancelledBeforeSendingFailsAtOnce)
{
    test::LocalHttpServer server;
    QtHttpClient client;
    CancellationSource cancel;
    // The token is cancelled before open() is called, so no request may reach the server;
    // requestCount() of 0 confirms it.
    cancel.cancel();
    auto result = openSync(client, post(server.url(QStringLiteral("/x"))), cancel.token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, HttpError::Code::cancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(QtHttpClientTest, FollowsRedirectsOnlyWithinTheOriginItCalled)
{
    // Another machine (another loopback address) and another port on the
    // same machine: neither may see the request or its token.
    test::LocalHttpServer elsewhere("127.0.0.2");
    test::LocalHttpServer otherPort;
    std::atomic<int> leaked{0};
    // Counts every request either decoy server receives; any count above zero means a redirect
    // took the request off its origin.
    for (test::LocalHttpServer *server : {&elsewhere, &otherPort})
        server->server().set_logger([&leaked](const httplib::Request &, const httplib::Response &) { ++leaked; });

    test::LocalHttpServer server;
    // Status and Location come from the request's own headers, so this one route serves every case
    // in the table.
    server.post("/moved", [](const httplib::Request &req, httplib::Response &res) {
        res.status = std::stoi(req.get_header_value("X-Status"));
        res.set_header("Location", req.get_header_value("X-Location"));
    });
    // Echoing Authorization proves that a followed redirect kept the token, and only within the
    // origin.
    server.post("/here", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content("landed " + req.get_header_value("Authorization"), "application/octet-stream");
    });

    struct Case
    {
        int status;
        QString location;
        bool followed;
    };
    const Case cases[] = {
        {302, elsewhere.url(QStringLiteral("/here")).toString() + QStringLiteral("?code=123"), false},
        {307, elsewhere.url(QStringLiteral("/here")).toString(), false},
        {308, otherPort.url(QStringLiteral("/here")).toString(), false},
        {307, QStringLiteral("https://127.0.0.1:%1/here").arg(server.port()), false},
        {307, QStringLiteral("/here"), true},
        {308, server.url(QStringLiteral("/here")).toString(), true},
    };
    auto logs = std::make_shared<RecordingLogSink>();
    // setSink returns the sink it replaces, which is restored after the loop.
    const auto previousSink = Log::setSink(logs);
    QtHttpClient client;
    for (const Case &c : cases) {
        HttpRequest request = post(server.url(QStringLiteral("/moved")));
        request.headers.emplace_back("Authorization", "Bearer user-token");
        request.headers.emplace_back("X-Location", c.location.toUtf8());
        request.headers.emplace_back("X-Status", QByteArray::number(c.status));
        auto result = openSync(client, request);
        if (c.followed) {
            ASSERT_TRUE(result) << c.location.toStdString();
            EXPECT_EQ(result.value()->status(), 200);
            EXPECT_EQ(test::await(result.value()->readAll()), "landed Bearer user-token");
        } else {
            ASSERT_FALSE(result) << c.location.toStdString();
            EXPECT_EQ(result.error().code, HttpError::Code::badServerResponse);
        }
    }
    EXPECT_EQ(leaked.load(), 0);
    Log::setSink(previousSink);
    // Refusals are logged, without the query that may carry a code.
    const QString log = logs->messages().join('\n');
    EXPECT_TRUE(log.contains(elsewhere.url(QStringLiteral("/here")).toString())) << log.toStdString();
    // The first case appends "?code=123" to the refused URL. The log must name that URL but not
    // the query.
    EXPECT_FALSE(log.contains(QStringLiteral("code=123"))) << log.toStdString();
}

namespace {

// A hostile server's body: 64 KB blocks, as fast as the connection takes
// them, until `total` bytes; counts what it got to send and whether the
// client hung up on it.
struct HostileBody
{
    std::atomic<qint64> sent{0};
    std::atomic<bool> hungUp{false};
    // Each write attempt pushes one block of 64 KiB.
    const std::string block = std::string(64 * 1024, 'x');

    // `sent` counts only blocks the sink accepted. A false return from sink.write means the client
    // closed the connection, and that is recorded as hungUp.
    bool write(httplib::DataSink &sink, qint64 total)
    {
        while (sent < total) {
            if (!sink.write(block.data(), block.size())) {
                hungUp = true;
                return false;
            }
            sent += qint64(block.size());
        }
        return true;
    }

    // Waits until the server sends no more (it was hung up on, or the
    // connection stopped taking bytes for a while); what it sent by then.
    qint64 settledSent()
    {
        QElapsedTimer timer;
        timer.start();
        // Starting at -1 makes the first pass run, since `sent` is never negative.
        qint64 last = -1;
        // Polls every 200 ms for up to 10 s. It stops on a hang-up, or when `sent` did not change
        // over one pause, meaning the connection took no more bytes.
        while (!hungUp && sent != last && timer.elapsed() < 10000) {
            last = sent;
            // The predicate is never true, so this call serves only for its 200 ms wait.
            test::waitUntil([] { return false; }, 200);
        }
        return sent;
    }
};

// 512 MiB is far above every limit used here, so a send that reaches it shows nothing stopped it.
constexpr qint64 kHostileBytes = 512LL * 1024 * 1024;
constexpr qint64 kMiB = 1024 * 1024;

} // namespace

TEST(QtHttpClientTest, BodiesPastTheLimitAreStoppedAndNeverHeld)
{
    test::LocalHttpServer server;
    HostileBody declared;
    HostileBody endless;
    HostileBody unread;
    HostileBody compressible;
    // Declares its whole length.
    server.post("/declared", [&](const httplib::Request &, httplib::Response &res) {
        // A fixed-size provider declares the whole 512 MiB length before any body byte is sent.
        res.set_content_provider(size_t(kHostileBytes), "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink &sink) { return declared.write(sink, kHostileBytes); });
    });
    // Chunked, so no length is known before it ends.
    // (JSON goes out compressed to a client that accepts gzip: a few
    // hundred kilobytes that would unpack to half a gigabyte.)
    for (auto [path, type, body] : {std::tuple{"/endless", "application/octet-stream", &endless},
                                    std::tuple{"/unread", "application/octet-stream", &unread},
                                    std::tuple{"/compressible", "application/json", &compressible}}) {
        // sink.done() is called only if all bytes were written; after a hang-up the handler still
        // returns true.
        server.post(path, [type, body](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider(type, [body](size_t, httplib::DataSink &sink) {
                if (body->write(sink, kHostileBytes))
                    sink.done();
                return true;
            });
        });
    }
    QtHttpClient client;

    // A declared length over the limit fails the load before its body is read.
    auto request = post(server.url(QStringLiteral("/declared")));
    // Against a declared 512 MiB, a 1 MiB limit must fail open() itself. settledSent under 16 MiB
    // shows the client stopped the transfer instead of draining it.
    request.maxResponseBytes = kMiB;
    auto opened = openSync(client, request);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, HttpError::Code::badServerResponse);
    EXPECT_LT(declared.settledSent(), 16 * kMiB);

    // A body that turns out longer ends as the limit is passed: nothing past
    // it is handed on, and the load stops. Bodies are asked for
    // uncompressed, so the limit counts what crosses the connection.
    std::unique_ptr<HttpResponse> response;
    for (auto [path, body] : {std::pair{"/endless", &endless}, std::pair{"/compressible", &compressible}}) {
        SCOPED_TRACE(path);
        request = post(server.url(QString::fromLatin1(path)));
        request.maxResponseBytes = kMiB;
        response = openOrFail(client, request);
        ASSERT_TRUE(response);
        // An empty Content-Encoding shows the body came uncompressed, so the limit counts the
        // bytes on the wire.
        EXPECT_TRUE(response->header("Content-Encoding").isEmpty());
        qint64 handed = 0;
        // Reads until the empty chunk that ends the body, summing what was handed on, which must
        // stay at or below 1 MiB.
        for (;;) {
            const QByteArray chunk = test::await(response->read());
            if (chunk.isEmpty())
                break;
            handed += chunk.size();
        }
        EXPECT_LE(handed, kMiB);
        ASSERT_TRUE(response->error());
        EXPECT_EQ(response->error()->code, HttpError::Code::badServerResponse);
        // hungUp confirms the client closed the connection rather than only discarding bytes.
        EXPECT_TRUE(body->settledSent() < 16 * kMiB && body->hungUp) << body->sent;
        response.reset();
    }

    // A reply nobody reads yet (a large limit, so only the buffer bounds it):
    // what the reader has not taken stays in the connection, so the server
    // soon cannot send more.
    request = post(server.url(QStringLiteral("/unread")));
    // A limit of 1 GiB, twice the server's total, can never trigger, so only the unread data kept
    // in the connection can stop the sender; the test expects it stalls below 32 MiB.
    request.maxResponseBytes = 2 * kHostileBytes;
    response = openOrFail(client, request);
    ASSERT_TRUE(response);
    EXPECT_LT(unread.settledSent(), 32 * kMiB);
    response.reset();
}
