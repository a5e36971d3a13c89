#include "Platform/Audio/PulseAudioContext.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace solvane;
using solvane::test::waitUntil;

namespace {

// A sound server socket that takes the client's connection and either hangs
// up as soon as the client has spoken or never answers (until hangUp(), or a
// watchdog after ten seconds so that a client that does not give up on its
// own fails a test instead of hanging it).
class FakeSoundServer
{
public:
    enum class Mode { hangUp, silent };

    FakeSoundServer(const QString &path, Mode mode) : m_mode(mode)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 4) != 0)
            ADD_FAILURE() << "the fake server could not listen at " << name.constData();
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeSoundServer()
    {
        hangUp();
        ::shutdown(m_listener, SHUT_RDWR); // ends an accept() still waiting
        m_thread.join();
        ::close(m_listener);
    }

    bool heardClient()
    {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }
    bool hungUp()
    {
        std::lock_guard lock(m_mutex);
        return m_hungUp;
    }
    bool hungUpByWatchdog()
    {
        std::lock_guard lock(m_mutex);
        return m_byWatchdog;
    }
    void hangUp()
    {
        std::lock_guard lock(m_mutex);
        m_hangUpAsked = true;
        m_changed.notify_all();
    }

private:
    void serve()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        char buffer[256];
        const bool heard = ::read(client, buffer, sizeof buffer) > 0;
        std::unique_lock lock(m_mutex);
        m_heard = heard;
        if (m_mode == Mode::silent)
            m_byWatchdog = !m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_hangUpAsked; });
        ::close(client);
        m_hungUp = true;
    }

    Mode m_mode;
    int m_listener = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_heard = false;
    bool m_hangUpAsked = false;
    bool m_hungUp = false;
    bool m_byWatchdog = false;
};

// Points the sound server's client library at `socketPath` while in scope.
class ServerAddress
{
public:
    explicit ServerAddress(const QString &socketPath)
        : m_old(qgetenv("PULSE_SERVER")), m_had(qEnvironmentVariableIsSet("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socketPath));
    }
    ~ServerAddress()
    {
        if (m_had)
            qputenv("PULSE_SERVER", m_old);
        else
            qunsetenv("PULSE_SERVER");
    }

private:
    QByteArray m_old;
    bool m_had;
};

// Times the thread `tid` of this process went to sleep of its own accord.
long voluntarySwitches(pid_t tid)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return -1;
}

// Runs ensureConnected() on a thread of its own, as the callers do.
struct ConnectAttempt
{
    std::atomic<pid_t> tid{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> connected{false};
    std::thread thread;

    ConnectAttempt(PulseAudioContext &context, std::chrono::seconds timeout)
    {
        thread = std::thread([this, &context, timeout] {
            tid = ::gettid();
            connected = context.ensureConnected(std::chrono::steady_clock::now() + timeout);
            returned = true;
        });
    }
    ~ConnectAttempt() { join(); }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

// No server, or one that hangs up: the attempt fails as soon as the
// connection does, long before its deadline.
TEST(PulseAudioContextTest, NoServerOrOneThatHangsUpIsAFailureAtOnce)
{
    for (const bool serverListens : {false, true}) {
        SCOPED_TRACE(serverListens ? "the server hangs up" : "no server");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("native"));
        std::optional<FakeSoundServer> server;
        if (serverListens)
            server.emplace(path, FakeSoundServer::Mode::hangUp);
        ServerAddress address(path);
        PulseAudioContext context(QStringLiteral("Solvane test"));
        {
            ConnectAttempt attempt(context, std::chrono::seconds(20));
            EXPECT_TRUE(waitUntil([&] { return attempt.returned.load(); }, 10000));
            attempt.join();
            EXPECT_FALSE(attempt.connected);
        }
        if (server) {
            EXPECT_TRUE(server->heardClient());
        }
    }
}

// While the server says nothing the waiting thread sleeps (it does not wake up
// to look again), and shutdown() ends the wait at once: it returns before the
// server hangs up.
TEST(PulseAudioContextTest, WaitsAsleepForAServerThatDoesNotAnswerAndShutdownEndsTheWait)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("native"));
    FakeSoundServer server(path, FakeSoundServer::Mode::silent);
    ServerAddress address(path);
    PulseAudioContext context(QStringLiteral("Solvane test"));
    ConnectAttempt attempt(context, std::chrono::seconds(20));
    ASSERT_TRUE(waitUntil([&] { return server.heardClient(); }));

    const long before = voluntarySwitches(attempt.tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long after = voluntarySwitches(attempt.tid);
    ASSERT_GE(before, 0);
    EXPECT_LE(after - before, 3) << "the waiting thread keeps waking up";
    EXPECT_FALSE(attempt.returned);

    context.shutdown();
    const bool serverStillConnected = !server.hungUp();
    server.hangUp();
    attempt.join();
    EXPECT_TRUE(serverStillConnected) << "shutdown() waited for the connection attempt to end";
    EXPECT_FALSE(server.hungUpByWatchdog());
    EXPECT_FALSE(attempt.connected);
}
