// The HTTP client's resident memory while a hostile server on the loopback
// interface answers every request with 524 MB, the ways the application's
// clients read replies: a whole body up to its limit (account, billing,
// profile), a stream read as it arrives (completions), a reply that declares
// its length, a reply left unread for a while, and a compressed body. The server runs in this
// process and sends the same 64 KB block again and again, so what grows is
// the client's. Prints one "[memory] …" line per road and the peak.

#include "LocalHttpServer.h"
#include "Platform/Http/QtHttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <cstdio>

using namespace solvane;

namespace {

constexpr qint64 kHostileBytes = 524LL * 1000 * 1000;
constexpr qint64 kMiB = 1024 * 1024;

// A field of /proc/self/status, in MiB.
double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template<typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto run = [&]() -> QCoro::Task<void> { out.emplace(co_await std::move(task)); };
    auto running = run();
    while (!out)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return std::move(*out);
}

struct Hostile
{
    const std::string block = std::string(64 * 1024, 'x');
    std::atomic<qint64> sent{0};

    bool write(httplib::DataSink &sink)
    {
        for (qint64 written = 0; written < kHostileBytes; written += qint64(block.size())) {
            if (!sink.write(block.data(), block.size()))
                return false;
            sent += qint64(block.size());
        }
        return true;
    }
};

HttpRequest request(const QUrl &url, qsizetype limit)
{
    HttpRequest r;
    r.url = url;
    r.body = "{}";
    r.headers = {{"Content-Type", "application/json"}};
    r.maxResponseBytes = limit;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Hostile hostile;
    test::LocalHttpServer server;
    // Sent as it is: what crosses the connection is the whole body.
    server.post("/chunked", [&](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink &sink) {
            if (hostile.write(sink))
                sink.done();
            return true;
        });
    });
    server.post("/declared", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(kHostileBytes), "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink &sink) { return hostile.write(sink); });
    });
    // JSON, which the server compresses for a client that accepts gzip: a
    // few hundred kilobytes on the connection that unpack to 524 MB.
    server.post("/compressed", [&](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink &sink) {
            if (hostile.write(sink))
                sink.done();
            return true;
        });
    });
    server.post("/small", [](const httplib::Request &, httplib::Response &res) { res.set_content("{}", "application/json"); });

    QtHttpClient client;
    // The network stack's own first-use allocations are not the reply's.
    if (auto warm = await(client.open(request(server.url(QStringLiteral("/small")), kMiB))))
        await(warm.value()->readAll());
    spin(200);
    const double start = statusMiB("VmRSS");
    std::printf("[memory] start: %.1f MiB resident\n", start);
    auto report = [&](const char *road) {
        spin(300);
        const double now = statusMiB("VmRSS");
        std::printf("[memory] %s: %.1f MiB resident (%+.1f MiB), peak so far %+.1f MiB, server sent %.1f MiB\n", road,
                    now, now - start, statusMiB("VmHWM") - start, double(hostile.sent) / kMiB);
        hostile.sent = 0;
    };

    {
        // Account, billing and profile replies: readAll up to their limit.
        auto opened = await(client.open(request(server.url(QStringLiteral("/chunked")), HttpRequest::defaultMaxResponseBytes)));
        if (opened) {
            auto response = std::move(opened).value();
            await(response->readAll(HttpRequest::defaultMaxResponseBytes));
        }
        report("whole body up to 1 MiB");
    }
    {
        // A completion's event stream: read as it arrives, nothing kept.
        auto opened = await(client.open(request(server.url(QStringLiteral("/chunked")), 32 * kMiB)));
        if (opened) {
            auto response = std::move(opened).value();
            while (!await(response->read()).isEmpty()) {
            }
        }
        report("stream read as it arrives, 32 MiB limit");
    }
    {
        auto opened = await(client.open(request(server.url(QStringLiteral("/declared")), HttpRequest::defaultMaxResponseBytes)));
        report(opened ? "declared length (opened!)" : "declared length, refused");
    }
    {
        // A reader busy elsewhere for three seconds.
        auto opened = await(client.open(request(server.url(QStringLiteral("/chunked")), 2 * kHostileBytes)));
        spin(3000);
        report("left unread for 3 s");
    }
    {
        auto opened = await(client.open(request(server.url(QStringLiteral("/compressed")), HttpRequest::defaultMaxResponseBytes)));
        if (opened) {
            auto response = std::move(opened).value();
            await(response->readAll());
        }
        report("compressed body, read whole");
    }
    std::printf("[memory] peak: %.1f MiB resident (%+.1f MiB over the start)\n", statusMiB("VmHWM"),
                statusMiB("VmHWM") - start);
    return 0;
}
