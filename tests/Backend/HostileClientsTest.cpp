#include "BackendTestSupport.h"
#include "ConnectionLoop.h"
#include "RequestBudget.h"
#include "RequestLimits.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <random>
#include <sstream>
#include <thread>

using namespace backendtest;
using namespace std::chrono_literals;

namespace {

class BackendHostileClients : public BackendWithUser {
protected:
    // Deadlines pass when a test moves the server's clock.
    BackendHostileClients()
        : BackendWithUser({"--test-clock"})
    {
    }

    // Whether the server still answers a plain request.
    bool alive() { return backend.isRunning() && backend.send("GET", "/auth/v1/settings").status == 200; }

    std::string host() const { return "127.0.0.1:" + std::to_string(backend.port()); }
};

// Arrays nested `depth` deep inside one object.
std::string nested(int depth)
{
    return R"({"x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

} // namespace

TEST_F(BackendHostileClients, DeeplyNestedJsonIsRefusedBeforeItIsBuilt)
{
    const QByteArray deep = QByteArray::fromStdString(nested(100000));
    const QString id = user->id;
    const std::vector<std::tuple<QByteArray, QString, QString>> routes = {
        {"POST", "/auth/v1/signup", QString()},
        {"PUT", "/auth/v1/user", user->accessToken},
        {"PATCH", "/rest/v1/profiles?id=eq." + id, user->accessToken},
        {"POST", "/rest/v1/rpc/check_quota", user->accessToken},
        {"POST", "/functions/v1/ai-proxy", user->accessToken},
        {"POST", "/auth/v1/token?grant_type=password", QString()},
    };
    for (const auto &[method, path, bearer] : routes) {
        const auto reply = backend.send(method, path, deep, bearer, kVersioned);
        EXPECT_EQ(reply.status, 400) << path.toStdString();
        ASSERT_TRUE(alive()) << path.toStdString() << "\n" << backend.log().toStdString();
    }
    // What the AI proxy received is listed without trouble afterwards.
    EXPECT_EQ(backend.send("GET", "/_local/ai-proxy/requests?email=" + QUrl::toPercentEncoding(user->email), {},
                           backend.adminKey())
                  .status,
              200);

    // The limit is 64 levels: the deepest document taken, and one more.
    EXPECT_EQ(backend.send("POST", "/rest/v1/rpc/check_quota", QByteArray::fromStdString(nested(64)), user->accessToken).status,
              200);
    EXPECT_EQ(backend.send("POST", "/rest/v1/rpc/check_quota", QByteArray::fromStdString(nested(65)), user->accessToken).status,
              400);
}

TEST_F(BackendHostileClients, BodySizeIsCappedPerRoute)
{
    // JSON routes take 1 MB; the AI proxy takes a screenshot of a few MB.
    const json big = {{"email", "big@example.com"}, {"password", std::string(1100 * 1024, 'p')}};
    const auto refused = post(backend, "/auth/v1/signup", big);
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(body(refused)["code"], "request_too_large");
    EXPECT_TRUE(backend.mailbox("big@example.com").isEmpty());

    std::string jpeg = "\xFF\xD8\xFF\xE0";
    jpeg.resize(3 * 1024 * 1024, 'j');
    const auto withScreenshot = stream(backend,
                                       {{"mode", "ask_text"},
                                        {"intent", "what is on screen"},
                                        {"screenshot", QByteArray::fromStdString(jpeg).toBase64().toStdString()}},
                                       user->accessToken);
    EXPECT_EQ(withScreenshot.status, 200);
}

TEST_F(BackendHostileClients, BodiesNoHandlerTakesAreRefusedBeforeTheyAreRead)
{
    namespace limits = backend::limits;
    const auto length = [](std::size_t bytes) { return "Content-Length: " + std::to_string(bytes) + "\r\n\r\n"; };
    const auto chunk = [](std::size_t bytes) {
        std::ostringstream size;
        size << std::hex << bytes;
        return size.str() + "\r\n";
    };
    const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
    // Each body is refused from its header alone, or from the size line of
    // the chunk that takes it over its route's limit: what goes past the
    // limit is never sent.
    const std::vector<std::tuple<std::string, std::string, std::string>> unread = {
        {"/functions/v1/ai-proxy", length(limits::kMaxAiProxyBody + 1), "payload_too_large"},
        {"/functions/v1/transcribe", length(11 * 1000 * 1000), "audio_too_large"}, // half a recording too long
        {"/functions/v1/transcribe", length(limits::kMaxUploadBody + 1), "audio_too_large"},
        {"/functions/v1/ai-proxy", chunked + chunk(limits::kMaxAiProxyBody + 1), "payload_too_large"},
        // Chunks that only together go past a JSON route's 1 MB.
        {"/auth/v1/signup", chunked + chunk(limits::kMaxJsonBody) + std::string(limits::kMaxJsonBody, 'x') + "\r\n" + chunk(1),
         "request_too_large"},
    };
    for (const auto &[path, framing, code] : unread) {
        RawConnection connection(backend.port());
        ASSERT_TRUE(connection.isOpen());
        const std::string what = path + " " + framing.substr(0, framing.find("\r\n"));
        connection.send("POST " + path + " HTTP/1.1\r\nHost: " + host() + "\r\napikey: "
                        + backend.publishableKey().toStdString() + "\r\nAuthorization: Bearer "
                        + user->accessToken.toStdString() + "\r\n" + framing);
        const auto reply = connection.read(3s);
        EXPECT_EQ(reply.status, 413) << what;
        const auto refusal = json::parse(reply.body, nullptr, false);
        EXPECT_TRUE(refusal.is_object() && refusal.value("error", refusal.value("code", "")) == code)
            << what << ": " << reply.body;
    }

    // What the handlers take still fits: the largest screenshot, as an
    // encoder that writes each "/" as "\/" sends it ...
    std::mt19937 random(7);
    std::string jpeg = "\xFF\xD8\xFF\xE0";
    while (jpeg.size() < limits::kMaxScreenshotBytes)
        jpeg += static_cast<char>(random() & 0xFF);
    const std::string base64 = QByteArray::fromStdString(jpeg).toBase64().replace("/", "\\/").toStdString();
    const std::string largest = R"({"intent":"what is on screen","mode":"ask_text","screenshot":")" + base64 + R"("})";
    const auto taken = backend.send("POST", "/functions/v1/ai-proxy", QByteArray::fromStdString(largest), user->accessToken);
    EXPECT_EQ(taken.status, 200) << largest.size() << " bytes: " << taken.body.left(200).toStdString();

    // ... and the longest recording, read whole and judged by its handler
    // (here: over the quota, answered before any recognition).
    std::string words;
    for (int i = 0; i < 2000; ++i)
        words += "word ";
    ASSERT_EQ(stream(backend, {{"mode", "quick_rewrite"}, {"intent", words}}, user->accessToken).status, 200);
    const auto samples = static_cast<std::uint32_t>(limits::kMaxAudioDataBytes);
    QByteArray wav = "RIFF";
    auto u32 = [&wav](std::uint32_t v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&wav](std::uint16_t v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
    u32(36 + samples);
    wav += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
    wav += "data";
    u32(samples);
    wav += QByteArray(samples, '\0');
    const QByteArray upload = "--limit.BOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"dictation.wav\"\r\n"
                              "Content-Type: audio/wav\r\n\r\n"
        + wav + "\r\n--limit.BOUNDARY--\r\n";
    const auto judged = backend.send("POST", "/functions/v1/transcribe", upload, user->accessToken,
                                     {{"Content-Type", "multipart/form-data; boundary=limit.BOUNDARY"}});
    EXPECT_EQ(judged.status, 429) << judged.body.toStdString();
    EXPECT_TRUE(alive());
}

TEST_F(BackendHostileClients, TokenDropperScansLongText)
{
    // A long run that looks like the start of a token, in the reply the
    // drop-tokens writer works on.
    const std::string selection = "[" + std::string(60000, 'A') + " and [PERSON_1] end";
    const auto reply = stream(backend, {{"mode", "ask_text"}, {"intent", "local-fail:drop-tokens"}, {"selection", selection}},
                              user->accessToken);
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.text().find(std::string(60000, 'A')), std::string::npos);
    EXPECT_EQ(reply.text().find("[PERSON_1]"), std::string::npos);
    EXPECT_TRUE(alive());
}

TEST_F(BackendHostileClients, ImpossibleLengthsAreRefusedAtOnce)
{
    const std::vector<std::pair<std::string, int>> lengths = {
        {"-1", 400},
        {"18446744073709551616", 400},
        {"1e3", 400},
        {"12, 13", 400},
        {"5000000", 413}, // a sign-up of 5 MB: refused before any of it is sent
    };
    for (const auto &[length, status] : lengths) {
        RawConnection connection(backend.port());
        ASSERT_TRUE(connection.isOpen());
        connection.send("POST /auth/v1/signup HTTP/1.1\r\nHost: " + host() + "\r\napikey: "
                        + backend.publishableKey().toStdString() + "\r\nContent-Type: application/json\r\nContent-Length: "
                        + length + "\r\n\r\n");
        // Well short of any read time-out of the server.
        const auto reply = connection.read(3s);
        EXPECT_EQ(reply.status, status) << length;
    }
    RawConnection both(backend.port());
    both.send("POST /auth/v1/signup HTTP/1.1\r\nHost: " + host()
              + "\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
    EXPECT_EQ(both.read(3s).status, 400) << "a length and chunks together";
    EXPECT_TRUE(alive());
}

TEST_F(BackendHostileClients, PostWithoutLengthHasAnEmptyBody)
{
    // What "curl -X POST" sends: no Content-Length, no body.
    RawConnection connection(backend.port());
    connection.send("POST /auth/v1/logout?scope=local HTTP/1.1\r\nHost: " + host() + "\r\napikey: "
                    + backend.publishableKey().toStdString() + "\r\nAuthorization: Bearer "
                    + user->accessToken.toStdString() + "\r\n\r\n");
    EXPECT_EQ(connection.read(3s).status, 204);
    EXPECT_EQ(backend.send("GET", "/auth/v1/user", {}, user->accessToken).status, 403) << "signed out";

    // A chunked body still works.
    RawConnection chunked(backend.port());
    const std::string payload = R"({"email":"chunks@example.com","password":"secret-123"})";
    std::ostringstream size;
    size << std::hex << payload.size();
    chunked.send("POST /auth/v1/signup HTTP/1.1\r\nHost: " + host() + "\r\napikey: " + backend.publishableKey().toStdString()
                 + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + size.str() + "\r\n" + payload
                 + "\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.read(3s).status, 200);
    EXPECT_EQ(backend.mailbox("chunks@example.com").size(), 1);
}

// A body of one-byte chunks: every way its framing can be split between
// reads, chunk extensions and a trailer, decoded whole; trailers past the
// header's 64 KB are refused, however short each line.
TEST_F(BackendHostileClients, ChunkedBodiesAreReadOnceAndTheirTrailersCapped)
{
    const std::string head = "POST /auth/v1/signup HTTP/1.1\r\nHost: " + host() + "\r\napikey: "
        + backend.publishableKey().toStdString() + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    const auto oneByteChunks = [](const std::string &payload) {
        std::string out;
        for (std::size_t i = 0; i < payload.size(); ++i)
            out += (i % 7 == 3 ? "1;note=x\r\n" : "1\r\n") + payload.substr(i, 1) + "\r\n";
        return out;
    };

    for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(4096)}) {
        const std::string email = "drip" + std::to_string(piece) + "@example.com";
        const std::string request = head + oneByteChunks(R"({"email":")" + email + R"(","password":"secret-123"})")
            + "0\r\nX-Checksum: none\r\n\r\n";
        RawConnection connection(backend.port());
        ASSERT_TRUE(connection.isOpen());
        // In pieces of `piece` bytes, each its own read where the server keeps up.
        for (std::size_t at = 0; at < request.size(); at += piece) {
            ASSERT_TRUE(connection.send(request.substr(at, piece)));
            if (piece < 4096 && at % 64 == 0)
                std::this_thread::sleep_for(1ms);
        }
        const auto reply = connection.read(5s);
        EXPECT_EQ(reply.status, 200) << piece << "-byte pieces: " << reply.body;
        EXPECT_EQ(backend.mailbox(QString::fromStdString(email)).size(), 1) << piece << "-byte pieces";
    }

    // Trailer lines of 100 bytes each: 64 KB of them are taken, more are not.
    const std::string line = "X-Trailer: " + std::string(87, 't') + "\r\n";
    const std::string body = oneByteChunks(R"({"email":"trailers@example.com","password":"secret-123"})") + "0\r\n";
    for (const auto &[lines, status] : std::vector<std::pair<std::size_t, int>>{{600, 200}, {700, 431}}) {
        std::string trailers;
        for (std::size_t i = 0; i < lines; ++i)
            trailers += line;
        RawConnection connection(backend.port());
        ASSERT_TRUE(connection.isOpen());
        connection.send(head + body + trailers + "\r\n");
        const auto reply = connection.read(5s);
        EXPECT_EQ(reply.status, status) << lines * line.size() << " bytes of trailers: " << reply.body;
    }
    EXPECT_TRUE(alive());
}

// The framing of a chunked body is read once, as it comes, and leaves the
// buffer: a megabyte sent as one-byte chunks (six megabytes on the wire) never
// holds much more than the bytes decoded so far, and reaches the handlers as
// a plain body with its length.
TEST(BackendFraming, ABodyOfOneByteChunksHoldsAboutItsOwnSize)
{
    const backend::BodyLimit limit = [](const std::string &, const std::string &) { return backend::limits::kMaxJsonBody; };
    const std::string head = "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::size_t size = 1000 * 1000;
    std::string wire;
    for (std::size_t i = 0; i < size; ++i)
        wire += "1\r\n" + std::string(1, char('a' + i % 26)) + "\r\n";
    wire += "0\r\n\r\n";

    std::string buffer = head;
    backend::FrameScan scan;
    backend::RequestFrame frame;
    std::size_t mostHeld = 0;
    constexpr std::size_t kRead = 64 * 1024;
    for (std::size_t at = 0; at < wire.size(); at += kRead) {
        buffer.append(wire, at, kRead);
        mostHeld = std::max(mostHeld, buffer.size());
        frame = backend::frameRequest(buffer, limit, scan);
        ASSERT_NE(frame.kind, backend::RequestFrame::Kind::Refused) << frame.body;
        if (frame.kind == backend::RequestFrame::Kind::Complete)
            break;
    }
    ASSERT_EQ(frame.kind, backend::RequestFrame::Kind::Complete);
    EXPECT_EQ(frame.consumed, buffer.size());
    EXPECT_LE(mostHeld, head.size() + size + 2 * kRead) << "the framing was kept";
    const auto bodyAt = frame.request.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    const std::string header = frame.request.substr(0, bodyAt);
    EXPECT_NE(header.find("Content-Length: " + std::to_string(size)), std::string::npos) << header;
    EXPECT_EQ(header.find("Transfer-Encoding"), std::string::npos) << header;
    const std::string decoded = frame.request.substr(bodyAt + 4);
    ASSERT_EQ(decoded.size(), size);
    for (std::size_t i = 0; i < size; i += 4999)
        ASSERT_EQ(decoded[i], char('a' + i % 26)) << i;
}

// Room in the request budget comes from the user whose connections hold the
// most, their largest connection first: another user's bodies never refuse a
// request smaller than theirs. Connection 1 reads.
TEST(BackendRequestBudget, RoomComesFromTheOwnerThatHoldsTheMost)
{
    using backend::HeldBytes;
    constexpr uid_t user = 1000;
    constexpr uid_t other = 65534;
    const std::optional<uid_t> unknown;
    struct Case {
        const char *what;
        std::vector<HeldBytes> holders;
        std::size_t incoming;
        std::size_t limit;
        std::vector<int> refused;
    };
    const std::vector<Case> cases = {
        {"the bytes fit", {{1, user, 0}, {2, other, 10}}, 5, 20, {}},
        {"the other user's largest body goes", {{1, user, 2}, {2, other, 9}, {3, other, 10}, {4, other, 9}}, 1, 30, {3}},
        {"as many as it takes", {{1, user, 2}, {2, other, 9}, {3, other, 10}, {4, other, 9}}, 12, 30, {3, 2}},
        {"the reader's user holds the most", {{1, user, 12}, {2, other, 10}}, 1, 22, {1}},
        {"a tie goes against the reader", {{1, user, 9}, {2, other, 10}}, 1, 19, {1}},
        {"the reader's own larger body goes first", {{1, user, 1}, {2, user, 20}, {3, other, 5}}, 1, 26, {2}},
        {"unknown owners count together", {{1, user, 5}, {2, unknown, 4}, {3, unknown, 4}, {4, unknown, 4}}, 1, 17, {2}},
    };
    for (const auto &c : cases) {
        std::size_t held = 0;
        for (const auto &holder : c.holders)
            held += holder.bytes;
        EXPECT_EQ(backend::connectionsToRefuse(c.holders, 1, c.incoming, held, c.limit), c.refused) << c.what;
    }
}

namespace {

// A connection loop in this process with a budget of 1 MB for request bytes,
// stepped by the test one turn at a time: GET /ping answers "pong", POST
// /upload (up to 4 MB) the size of its body.
class BackendSteppedLoop : public ::testing::Test {
protected:
    static constexpr std::size_t kBudget = 1024 * 1024;

    BackendSteppedLoop()
    {
        runner.Get("/ping", [](const httplib::Request &, httplib::Response &res) { res.set_content("pong", "text/plain"); });
        runner.Post("/upload", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(std::to_string(req.body.size()), "text/plain");
        });
    }

    void SetUp() override { ASSERT_GT(port = loop.bind(0), 0); }

    static backend::ConnectionLoop::Settings settings()
    {
        backend::ConnectionLoop::Settings settings;
        settings.maxBufferedBytes = kBudget;
        settings.workers = 2;
        return settings;
    }

    static std::string upload(std::size_t length, std::size_t sent)
    {
        return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n"
            + std::string(sent, 'x');
    }

    // Bytes the kernel still holds on the client's side of `connection`.
    static int unsent(const RawConnection &connection)
    {
        int queued = 0;
        ::ioctl(connection.fd(), SIOCOUTQ, &queued);
        return queued;
    }

    // Sends each connection its bytes, stepping the loop whenever the kernel
    // holds more, and then steps it until it has read all that arrived.
    void deliver(const std::vector<std::pair<RawConnection *, std::string>> &sends)
    {
        std::vector<std::size_t> sent(sends.size(), 0);
        int quietTurns = 0;
        for (int turn = 0; turn < 100000 && quietTurns < 2; ++turn) {
            bool pending = false;
            for (std::size_t i = 0; i < sends.size(); ++i) {
                const auto &[connection, bytes] = sends[i];
                if (sent[i] < bytes.size()) {
                    const ssize_t n = ::send(connection->fd(), bytes.data() + sent[i], bytes.size() - sent[i],
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0)
                        sent[i] += static_cast<std::size_t>(n);
                    else if (errno != EAGAIN && errno != EWOULDBLOCK)
                        sent[i] = bytes.size(); // refused and closed
                }
                pending = pending || sent[i] < bytes.size() || unsent(*connection) > 0;
            }
            const std::size_t before = loop.bufferedBytes();
            ASSERT_TRUE(loop.turn(0ms));
            quietTurns = !pending && loop.bufferedBytes() == before ? quietTurns + 1 : 0;
        }
        ASSERT_EQ(quietTurns, 2) << "the loop did not read what was sent";
    }

    // `hoarded` connections of another user each send the start of a 1 MB
    // body (64 KB) and stop; then this user's 300 KB request comes, whole.
    // It is answered, and the room came from the other user's connections.
    void anotherUsersBodiesThenMine(int hoarded, bool theirsFillTheBudget)
    {
        constexpr uid_t nobody = 65534;
        constexpr std::size_t kMine = 300 * 1024;
        std::vector<std::unique_ptr<RawConnection>> hoard;
        std::vector<std::pair<RawConnection *, std::string>> sends;
        for (int i = 0; i < hoarded; ++i) {
            hoard.push_back(std::make_unique<RawConnection>(port, nobody));
            ASSERT_TRUE(hoard.back()->isOpen());
            sends.emplace_back(hoard.back().get(), upload(kBudget, kBudget / 16));
        }
        ASSERT_NO_FATAL_FAILURE(deliver(sends));
        ASSERT_GT(loop.bufferedBytes() + kMine, kBudget) << "the other user's bodies leave room for mine";
        // Those of theirs already refused to make room for their others.
        std::vector<bool> refusedBefore;
        for (auto &connection : hoard)
            refusedBefore.push_back(connection->read(50ms).status == 503);
        const auto refusedAlready = std::count(refusedBefore.begin(), refusedBefore.end(), true);
        if (theirsFillTheBudget)
            ASSERT_GE(refusedAlready, 1) << "the other user's bodies did not fill the budget";
        else
            ASSERT_EQ(refusedAlready, 0) << "the other user's bodies filled the budget";

        RawConnection mine(port);
        ASSERT_TRUE(mine.isOpen());
        ASSERT_NO_FATAL_FAILURE(deliver({{&mine, upload(kMine, kMine)}}));
        const auto reply = mine.read(10s);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, std::to_string(kMine));
        int refused = 0;
        for (std::size_t i = 0; i < hoard.size(); ++i)
            refused += !refusedBefore[i] && hoard[i]->read(50ms).status == 503 ? 1 : 0;
        EXPECT_GE(refused, 1) << "the room came from the other user's connections";
    }

    backend::RequestRunner runner;
    backend::SystemClock clock;
    backend::ConnectionLoop loop{runner, [](const std::string &, const std::string &) { return std::size_t(4 * 1024 * 1024); },
                                 settings(), clock};
    int port = 0;
};

} // namespace

// One connection that sent much more than one turn's worth gets one turn's
// worth read; another that sent a request in the meantime is read and
// answered in the same turn.
TEST_F(BackendSteppedLoop, OneTurnReadsEachConnectionAShareOfWhatItSent)
{
    RawConnection big(port);
    RawConnection small(port);
    ASSERT_TRUE(big.isOpen() && small.isOpen());
    ASSERT_TRUE(loop.turn(1s)); // both taken from the listen queue

    // The start of a large body: the kernel hands on to the loop's side what
    // that side's receive window takes (about 100 KB), the rest waits.
    const std::string body = upload(4000000, 512 * 1024);
    std::size_t sent = 0;
    while (sent < body.size()) {
        const ssize_t n = ::send(big.fd(), body.data() + sent, body.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    std::size_t waiting = 0;
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         (waiting = sent - static_cast<std::size_t>(unsent(big))) < 4 * backend::ConnectionLoop::kReadPerTurn
         && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(waiting, 4 * backend::ConnectionLoop::kReadPerTurn);
    ASSERT_TRUE(small.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    for (const auto until = std::chrono::steady_clock::now() + 5s; unsent(small) > 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);

    ASSERT_TRUE(loop.turn(1s));
    EXPECT_LE(loop.bufferedBytes(), backend::ConnectionLoop::kReadPerTurn)
        << "one turn read " << loop.bufferedBytes() << " bytes of one connection (" << waiting << " were waiting)";
    const auto reply = small.read(10s); // no further turn
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "pong");
}

// Another user's connections hold bodies they never finish; this user's
// request, larger than any one of theirs, still fits: the room comes from
// them. Their bodies fill the budget (they made room among themselves
// already), or fall short of it by less than this request (the owners are
// first asked when this one is read): each connection's own owner counts.
TEST_F(BackendSteppedLoop, AnotherUsersBodiesNeverRefuseASmallerRequest)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "opening connections as another user needs root";
    anotherUsersBodiesThenMine(20, true);
}

TEST_F(BackendSteppedLoop, AnotherUsersBodiesShortOfTheBudgetNeverRefuseASmallerRequest)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "opening connections as another user needs root";
    anotherUsersBodiesThenMine(12, false);
}

TEST_F(BackendHostileClients, OnlyLoopbackHostNamesAreServed)
{
    const std::string port = std::to_string(backend.port());
    const std::vector<std::pair<std::string, int>> hosts = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"[::1]:" + port, 200},
        {"127.0.0.1", 200},
        {"attacker.example:" + port, 421},
        {"127.0.0.1.attacker.example:" + port, 421},
        {"localhost.attacker.example", 421},
        {"127.0.0.1:" + port + "@attacker.example", 421},
    };
    for (const auto &[name, status] : hosts) {
        // The mailbox is what a page rebinding its DNS name to 127.0.0.1 would read.
        const auto reply = backend.send("GET", "/_local/mailbox?email=" + QUrl::toPercentEncoding(user->email), {},
                                        backend.adminKey(),
                                        {{"Host", QByteArray::fromStdString(name)}});
        EXPECT_EQ(reply.status, status) << name;
        if (status == 421) {
            EXPECT_FALSE(reply.body.contains(user->email.toUtf8())) << name;
        }
    }
}

TEST_F(BackendHostileClients, TextThatIsNotUtf8IsRefusedAndNothingWritten)
{
    // The consent page's address field with a byte that is not UTF-8.
    const auto authorize = backend.send("GET", "/auth/v1/authorize?provider=google&redirect_to="
                                                   + QUrl::toPercentEncoding("io.solvane.app://auth-callback"));
    const QString state = QUrlQuery(QUrl(QString::fromUtf8(authorize.header("Location")))).queryItemValue("state");
    ASSERT_FALSE(state.isEmpty());
    const int users = countRows(backend, "users");
    const auto form = backend.send("POST", "/_local/google-consent",
                                   "state=" + state.toUtf8() + "&email=caf%E9%FF%40example.com&action=allow", {},
                                   {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(form.status, 400);
    EXPECT_EQ(countRows(backend, "users"), users) << "nobody was created";
    const auto query = backend.send("GET", "/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%2F%C0%AF");
    EXPECT_EQ(query.status, 400);
    EXPECT_TRUE(alive());

    // The same sign-in with a valid address still goes through.
    const auto again = backend.send("POST", "/_local/google-consent",
                                    "state=" + state.toUtf8() + "&email=caf%C3%A9%40example.com&action=allow", {},
                                    {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(again.status, 303) << "the refused form left the sign-in pending";
}

TEST_F(BackendHostileClients, SlowClientsHoldNoWorker)
{
    // Forty clients that each send a header line now and then, always well
    // inside any per-read time-out, and never finish their request.
    constexpr int kSlow = 40;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<RawConnection>(backend.port()));
        ASSERT_TRUE(slow.back()->isOpen());
        slow.back()->send("POST /auth/v1/signup HTTP/1.1\r\nHost: " + host() + "\r\n");
    }

    // A normal request is answered while they are all open.
    RawConnection normal(backend.port());
    normal.send("GET /auth/v1/settings HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    EXPECT_EQ(normal.read(3s).status, 200);

    // A header line every 4 s keeps each of them inside any per-read limit;
    // one deadline of 10 s covers the whole request and cuts each one off.
    for (int line = 0; line < 2; ++line) {
        ASSERT_TRUE(backend.advanceClock(4s));
        for (auto &connection : slow)
            connection->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
    }
    ASSERT_TRUE(backend.advanceClock(2500ms));
    int cut = 0;
    for (auto &connection : slow)
        cut += connection->read(20s).status == 408 ? 1 : 0;
    EXPECT_EQ(cut, kSlow);
    EXPECT_TRUE(alive());
}

TEST_F(BackendHostileClients, IdleConnectionsMakeRoomForNewOnes)
{
    // Every slot taken by clients that say nothing: a new client still gets
    // in, in the place of the one idle longest.
    constexpr int kSlots = 512;
    RawConnection oldest(backend.port());
    ASSERT_TRUE(oldest.isOpen());
    ASSERT_TRUE(backend.advanceClock(100ms));
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < kSlots - 3; ++i) {
        idle.push_back(std::make_unique<RawConnection>(backend.port()));
        ASSERT_TRUE(idle.back()->isOpen()) << i;
    }
    ASSERT_TRUE(backend.advanceClock(100ms));
    RawConnection lineOnly(backend.port());
    lineOnly.send("GET /auth/v1/settings HTTP/1.1\r\n");
    RawConnection halfLine(backend.port());
    halfLine.send("GET /auth/v1/sett");
    RawConnection normal(backend.port());
    normal.send("GET /auth/v1/settings HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    EXPECT_EQ(normal.read(10s).status, 200);
    EXPECT_TRUE(oldest.closedWithin(10s)) << "the longest idle went first";

    // More than half the slots are taken: a client that has not sent its
    // request line 2 s after it came is closed; one that has is not.
    ASSERT_TRUE(backend.advanceClock(2100ms));
    EXPECT_TRUE(halfLine.closedWithin(10s));
    int closed = 0;
    for (auto &connection : idle)
        closed += connection->closedWithin(10s) ? 1 : 0;
    EXPECT_EQ(closed, kSlots - 3);
    lineOnly.send("Host: " + host() + "\r\n\r\n");
    EXPECT_EQ(lineOnly.read(10s).status, 200) << "a request line in time keeps the connection";
    EXPECT_TRUE(alive());
}

TEST_F(BackendHostileClients, ManyClientsConnectingAtOnceWaitTheirTurn)
{
    // While the server is paused, connections wait in its listen queue; a
    // short queue drops the rest of a burst of clients.
    constexpr int kClients = 200;
    const auto pid = static_cast<pid_t>(backend.processId());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    std::vector<int> sockets;
    for (int i = 0; i < kClients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(backend.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        sockets.push_back(fd);
    }
    // The kernel completes the connections the queue holds; the rest wait.
    std::vector<pollfd> pending;
    for (const int fd : sockets)
        pending.push_back({fd, POLLOUT, 0});
    int queued = 0;
    for (const auto until = std::chrono::steady_clock::now() + 10s; queued < 128 && std::chrono::steady_clock::now() < until;) {
        ::poll(pending.data(), pending.size(), 50);
        std::vector<pollfd> still;
        for (const auto &p : pending) {
            int error = 0;
            socklen_t length = sizeof error;
            if ((p.revents & POLLOUT) && ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                ++queued;
            else if (!(p.revents & (POLLERR | POLLHUP)))
                still.push_back({p.fd, POLLOUT, 0});
        }
        pending.swap(still);
    }
    ::kill(pid, SIGCONT);
    EXPECT_GE(queued, 128);

    // Once it runs again, every one of them is answered.
    std::atomic<int> answered = 0;
    std::vector<std::thread> threads;
    for (const int fd : sockets) {
        threads.emplace_back([&, fd] {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 20000);
            const std::string request = "GET /auth/v1/settings HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n";
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
                return;
            std::string reply;
            char chunk[4096];
            for (;;) {
                pollfd in{fd, POLLIN, 0};
                if (::poll(&in, 1, 20000) <= 0)
                    break;
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                reply.append(chunk, static_cast<std::size_t>(n));
            }
            if (reply.rfind("HTTP/1.1 200", 0) == 0)
                ++answered;
        });
    }
    for (auto &thread : threads)
        thread.join();
    for (const int fd : sockets)
        ::close(fd);
    EXPECT_EQ(answered, kClients);
}
