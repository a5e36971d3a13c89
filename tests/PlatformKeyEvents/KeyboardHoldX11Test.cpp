// The keyboard hold on the real X server: however it ends (handed over,
// released before or after its grab went out, run out, with the main thread
// stalled, its process killed, a second tap racing the first), the keyboard
// comes back; what was typed while held reaches our window, or when nobody
// takes it the application it was typed in, once and in order; our own keys
// reach the application in front even while the hold is still being taken,
// and never once reported as not sent.
#include "Platform/KeyEvents/X11KeyboardHold.h"
#include "TargetApp.h"
#include "KeyboardProbe.h"
#include "ServerConnections.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

using namespace solvane;
using solvane::test::TargetApp;

namespace {

using solvane::test::KeyboardProbe;

quint8 keycode(KeySym sym)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const auto code = quint8(XKeysymToKeycode(display, sym));
    XCloseDisplay(display);
    return code;
}

// Another client that has the server to itself: until it lets go, the server
// runs none of the hold's requests (as a busy server keeps them waiting),
// while the keys this client types are reported at once, to the hold's grab.
class ServerGrab
{
public:
    ServerGrab() : m_display(XOpenDisplay(nullptr))
    {
        if (m_display) {
            XGrabServer(m_display);
            XSync(m_display, False);
        }
    }
    ~ServerGrab() { letGo(); }
    bool isValid() const { return m_display; }
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c) {
            const char name[2] = {*c, 0};
            const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(name));
            XTestFakeKeyEvent(m_display, code, True, CurrentTime);
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        }
        XSync(m_display, False);
    }
    void letGo()
    {
        if (!m_display)
            return;
        XUngrabServer(m_display);
        XCloseDisplay(m_display);
        m_display = nullptr;
    }

private:
    Display *m_display;
};

// Long enough for the hold's thread to have sent what it sends to the server
// and to wait for its answer.
void letTheHoldReachTheServer()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// A window of ours for the keys handed over.
struct OurField
{
    OurField()
    {
        field = new QLineEdit(&window);
        field->resize(300, 30);
        window.resize(320, 50);
        window.setWindowTitle(QStringLiteral("hold test"));
        window.show();
    }
    bool focused()
    {
        window.activateWindow();
        return test::waitUntil([&] { return window.isActiveWindow() && field->hasFocus(); }, 5000);
    }
    QWidget window;
    QLineEdit *field = nullptr;
};

// Stands between one connection of this process and the X server, put in
// place while the connection waits between requests: bytes pass through as
// they are, each way, but once stopAt() is called the connection's requests
// stop at the first with that major opcode until letThrough(). The client
// has sent it and goes on; the server has not run it yet.
class RequestStop
{
public:
    explicit RequestStop(int fd)
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        m_server = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        m_client = pair[1];
        ::fcntl(pair[0], F_SETFL, ::fcntl(fd, F_GETFL));
        ::fcntl(m_server, F_SETFL, ::fcntl(m_server, F_GETFL) & ~O_NONBLOCK);
        const int descriptorFlags = ::fcntl(fd, F_GETFD);
        ::dup2(pair[0], fd);
        ::fcntl(fd, F_SETFD, descriptorFlags);
        ::close(pair[0]);
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }
    ~RequestStop()
    {
        letThrough();
        m_done = true;
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : {m_server, m_client, m_wake})
            if (fd >= 0)
                ::close(fd);
    }
    bool isValid() const { return m_thread.joinable(); }

    void stopAt(uint8_t opcode)
    {
        std::lock_guard lock(m_mutex);
        m_stopAt = opcode;
    }
    // Whether a request with that opcode came, within `ms`.
    bool stopped(int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_holding; });
    }
    void letThrough()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopAt.reset();
            m_holding = false;
        }
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    }

private:
    void run()
    {
        std::string up; // the client's bytes not yet passed on
        std::size_t requestAt = 0; // where the next request starts in `up`
        char chunk[65536];
        while (!m_done) {
            pollfd fds[] = {{m_client, POLLIN, 0}, {m_server, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0 && errno != EINTR)
                return;
            if (fds[2].revents & POLLIN) {
                uint64_t count;
                [[maybe_unused]] const auto read = ::read(m_wake, &count, sizeof count);
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(m_server, chunk, sizeof chunk);
                if (n <= 0 || !writeAll(m_client, chunk, std::size_t(n)))
                    return;
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(m_client, chunk, sizeof chunk);
                if (n <= 0)
                    return;
                up.append(chunk, std::size_t(n));
            }
            // Requests are passed on up to the one to stop at.
            std::size_t passable = up.size();
            for (;;) {
                if (requestAt + 4 > up.size())
                    break;
                std::size_t length = 4 * std::size_t(uint8_t(up[requestAt + 2]) | uint8_t(up[requestAt + 3]) << 8);
                if (length == 0) { // BIG-REQUESTS: the length follows
                    if (requestAt + 8 > up.size())
                        break;
                    uint32_t words;
                    std::memcpy(&words, up.data() + requestAt + 4, sizeof words);
                    length = 4 * std::size_t(words);
                }
                std::lock_guard lock(m_mutex);
                if (m_stopAt && uint8_t(up[requestAt]) == *m_stopAt) {
                    passable = requestAt;
                    if (!m_holding) {
                        m_holding = true;
                        m_changed.notify_all();
                    }
                    break;
                }
                requestAt += length;
            }
            const std::size_t pass = std::min(passable, up.size());
            if (pass > 0) {
                if (!writeAll(m_server, up.data(), pass))
                    return;
                up.erase(0, pass);
                requestAt -= std::min(requestAt, pass);
            }
        }
    }
    static bool writeAll(int fd, const char *bytes, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, bytes, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes += n;
            size -= std::size_t(n);
        }
        return true;
    }

    int m_server = -1;
    int m_client = -1;
    int m_wake = -1;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<uint8_t> m_stopAt;
    bool m_holding = false;
};

// Every way a hold can end before anyone hands it over or after, as the
// gestures call it: a tap let go of at once (a double tap's second press
// comes 5 ms after the first release), once the grab was granted, a second
// tap racing the first, a hand-over before the grab went out. Each ends with
// the keyboard free; a grab that went out after its release would stay.
TEST(KeyboardHoldX11Test, EveryWayTheHoldEndsGivesTheKeyboardBack)
{
    KeyboardProbe probe;
    ASSERT_TRUE(probe.isValid());
    X11KeyboardHold hold(seconds(20));
    OurField ours;
    QWindow *window = ours.window.windowHandle();
    ASSERT_TRUE(window);
    const struct
    {
        const char *name;
        std::function<void()> run;
    } endings[] = {
        {"released at once", [&] { hold.take(); hold.release(); }},
        {"released 5 ms after", [&] { hold.take(); QTest::qWait(5); hold.release(); }},
        {"released once granted",
         [&] {
             hold.take();
             ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
             hold.release();
         }},
        {"a second tap racing the first", [&] { hold.take(); hold.release(); hold.take(); hold.release(); }},
        {"taken twice, released", [&] { hold.take(); hold.take(); hold.release(); }},
        {"handed over at once", [&] { hold.take(); hold.handOver(window); }},
        {"handed over once granted",
         [&] {
             hold.take();
             ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
             hold.handOver(window);
         }},
        {"handed over to no window", [&] { hold.take(); hold.handOver(nullptr); }},
    };
    for (const auto &ending : endings) {
        for (int run = 0; run < 10; ++run) {
            ending.run();
            EXPECT_FALSE(hold.isHolding()) << ending.name;
            ASSERT_TRUE(probe.settlesFree()) << ending.name << ", run " << run + 1 << ": the keyboard stayed grabbed";
        }
    }
    // And the hold still works after all that.
    hold.take();
    EXPECT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
    hold.release();
    EXPECT_TRUE(probe.settlesFree());
}

// What the hold leaves in the memory it kept the keys in, as its thread tells
// it: the latest look, and the most keys it held at once.
class HeldKeysLooks
{
public:
    void watch(X11KeyboardHold &hold)
    {
        hold.watchHeldKeys([this](const X11KeyboardHold::HeldKeysMemory &memory) {
            std::lock_guard lock(m_mutex);
            m_last = memory;
            m_most = std::max(m_most, memory.held);
        });
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_last = {};
        m_most = 0;
    }
    X11KeyboardHold::HeldKeysMemory last() const
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }
    std::size_t most() const
    {
        std::lock_guard lock(m_mutex);
        return m_most;
    }

private:
    mutable std::mutex m_mutex;
    X11KeyboardHold::HeldKeysMemory m_last;
    std::size_t m_most = 0;
};

// Another client that takes the keyboard the moment it is free, and keeps it
// until it goes.
class KeyboardTaker
{
public:
    KeyboardTaker() : m_display(XOpenDisplay(nullptr)) {}
    ~KeyboardTaker()
    {
        if (m_display) {
            XUngrabKeyboard(m_display, CurrentTime);
            XCloseDisplay(m_display);
        }
    }
    bool take(int withinMs)
    {
        QElapsedTimer since;
        since.start();
        while (m_display && since.elapsed() < withinMs) {
            if (XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync, CurrentTime)
                == GrabSuccess)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    Display *m_display;
};

// The keys a hold held (a password typed on after a stray tap, maybe) leave
// no copy in its memory however the hold ends: handed to the pill; given
// back to the application (the gesture opens no pill, the pill goes before
// it had the keyboard, Escape), also while our own keys go out; a double
// tap's second press let go of for the rewrite; handed over to no window;
// run out, also while our own keys go out; refused when taken back after
// our own keys, or after its connection was cut (another program has the
// keyboard now); carried over a cut connection and let go; destroyed as the
// application quits, also while our own keys go out. Each time the hold's
// thread tells what its key memory holds: no key, and nothing but zeros
// where keys were; and no copy of a key it let go of (the list's memory
// freed as it grew, xcb's event, the copy handed over) left unwiped.
TEST(KeyboardHoldX11Test, TheKeysHeldAreWipedHoweverTheHoldEnds)
{
    OurField ours;
    ASSERT_TRUE(ours.focused());
    QWindow *window = ours.window.windowHandle();
    ASSERT_TRUE(window);
    HeldKeysLooks looks;
    enum class End {
        handOver,
        release,
        doubleTap,
        releaseWhileOurKeysGo,
        runOutWhileOurKeysGo,
        destroyWhileOurKeysGo,
        handOverToNone,
        runOut,
        refusedAfterOurKeys,
        refusedAfterLetGoWhileOurKeysGo,
        refusedAfterACut,
        cutThenLetGo,
        destroy
    };
    const struct
    {
        const char *name;
        End end;
    } endings[] = {
        {"handed to the pill", End::handOver},
        {"given back to the application", End::release},
        {"a double tap's second press, let go for the rewrite", End::doubleTap},
        {"given back while our own keys go out", End::releaseWhileOurKeysGo},
        {"run out while our own keys go out", End::runOutWhileOurKeysGo},
        {"destroyed while our own keys go out", End::destroyWhileOurKeysGo},
        {"handed over to no window", End::handOverToNone},
        {"run out", End::runOut},
        {"refused when taken back after our own keys", End::refusedAfterOurKeys},
        {"let go while our own keys go out, refused when taken back to give its keys back",
         End::refusedAfterLetGoWhileOurKeysGo},
        {"refused when taken again after a cut", End::refusedAfterACut},
        {"carried over a cut, then let go", End::cutThenLetGo},
        {"destroyed as the application quits", End::destroy},
    };
    for (const auto &ending : endings) {
        const char *name = ending.name;
        // 13 characters, each pressed and let go (the 2 comes without
        // Shift); or Control pressed and let go.
        const bool doubleTap = ending.end == End::doubleTap;
        const std::size_t typedKeys = doubleTap ? 2 : 26;
        const auto typeHeld = [&] {
            return QProcess::execute(QStringLiteral("xdotool"),
                                     doubleTap ? QStringList{QStringLiteral("key"), QStringLiteral("Control_L")}
                                               : QStringList{QStringLiteral("type"), QStringLiteral("hunter2secret")})
                   == 0;
        };
        // A cut is raced by the other program; the hold may take the
        // keyboard again first, and the case is run again.
        for (int attempt = 0;; ++attempt) {
            ASSERT_LT(attempt, 10) << name << ": the hold was never refused after a cut";
            looks.clear();
            ours.field->clear();
            std::optional<X11KeyboardHold> hold;
            const bool runsOut = ending.end == End::runOut || ending.end == End::runOutWhileOurKeysGo;
            const test::Connections made([&] { hold.emplace(runsOut ? seconds(2) : seconds(20)); });
            ASSERT_TRUE(made.any()) << name;
            looks.watch(*hold);
            hold->take();
            ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000)) << name;
            ASSERT_TRUE(typeHeld()) << name;
            ASSERT_TRUE(test::waitUntil([&] { return looks.last().held >= typedKeys; }, 5000))
                << name << ": the hold holds " << looks.last().held << " keys";
            std::optional<KeyboardTaker> other;
            switch (ending.end) {
            case End::handOver: hold->handOver(window); break;
            case End::release:
            case End::doubleTap: hold->release(); break;
            case End::releaseWhileOurKeysGo:
                ASSERT_TRUE(hold->suspend()) << name;
                hold->release();
                hold->resume();
                break;
            case End::runOutWhileOurKeysGo:
                ASSERT_TRUE(hold->suspend()) << name;
                EXPECT_TRUE(test::waitUntil([&] { return !hold->isHolding(); }, 10000)) << name;
                hold->resume();
                break;
            case End::destroyWhileOurKeysGo:
                ASSERT_TRUE(hold->suspend()) << name;
                hold.reset();
                break;
            case End::handOverToNone: hold->handOver(nullptr); break;
            case End::runOut: break;
            case End::refusedAfterOurKeys:
                ASSERT_TRUE(hold->suspend()) << name;
                other.emplace();
                ASSERT_TRUE(other->take(1000)) << name;
                hold->resume();
                EXPECT_TRUE(hold->failed()) << name;
                break;
            case End::refusedAfterLetGoWhileOurKeysGo:
                ASSERT_TRUE(hold->suspend()) << name;
                hold->release();
                other.emplace();
                ASSERT_TRUE(other->take(1000)) << name;
                hold->resume();
                break;
            case End::refusedAfterACut:
                other.emplace();
                made.cut();
                if (!other->take(1000) || !test::waitUntil([&] { return hold->failed(); }, 3000)) {
                    other.reset();
                    hold->release();
                    continue;
                }
                break;
            case End::cutThenLetGo:
                made.cut();
                ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000)) << name;
                QTest::qWait(200);
                EXPECT_GE(looks.last().held, typedKeys) << name << ": the keys were not carried over the cut";
                hold->release();
                break;
            case End::destroy: hold.reset(); break;
            }
            EXPECT_TRUE(test::waitUntil([&] { return looks.last().held == 0; }, 5000))
                << name << ": the hold still holds " << looks.last().held << " keys after it ended";
            EXPECT_TRUE(looks.last().restWiped) << name << ": a copy of the keys is left in the hold's memory";
            EXPECT_TRUE(looks.last().copiesWiped) << name << ": a copy of a key was let go of unwiped";
            EXPECT_GE(looks.most(), typedKeys) << name;
            if (hold) {
                EXPECT_FALSE(hold->isHolding()) << name;
            }
            other.reset();
            EXPECT_TRUE(KeyboardProbe().settlesFree()) << name;
            break;
        }
    }
}

// Nobody claims the hold. While the main thread turns its event loop, the
// hold lasts past its limit up to its ceiling; stalled right after the tap,
// the main thread gets the keyboard back to the user within the limit, not
// when it wakes up. (The bounds leave a busy machine a second and a half.)
TEST(KeyboardHoldX11Test, RunsOutAtItsCeilingOrWithinItsLimitOfAStall)
{
    KeyboardProbe probe;
    ASSERT_TRUE(probe.isValid());
    const auto margin = std::chrono::milliseconds(1500);
    {
        X11KeyboardHold hold(seconds(0.3), seconds(1.5));
        QElapsedTimer sinceTake;
        sinceTake.start();
        hold.take();
        ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
        QTest::qWait(800);
        EXPECT_TRUE(hold.isGrabbed()) << "a hold whose main thread is alive ran out at its limit";
        EXPECT_TRUE(test::waitUntil([&] { return !hold.isHolding(); }, 5000));
        EXPECT_LT(sinceTake.elapsed(), (std::chrono::milliseconds(1500) + margin).count()) << "ran past its ceiling";
        EXPECT_TRUE(probe.settlesFree());
    }

    const auto limit = std::chrono::milliseconds(500);
    X11KeyboardHold hold(limit, seconds(20));
    hold.take();
    ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
    std::atomic<bool> stalled{true};
    std::promise<qint64> freedAfter;
    QElapsedTimer sinceStall;
    sinceStall.start();
    std::thread watcher([&] {
        KeyboardProbe other;
        bool freed = false;
        while (stalled && !freed) {
            freed = !other.grabbed();
            if (!freed)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        freedAfter.set_value(freed && stalled ? sinceStall.elapsed() : -1);
    });
    // The main thread runs no event loop for three seconds, six times the limit.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stalled = false;
    watcher.join();
    const qint64 freed = freedAfter.get_future().get();
    EXPECT_GE(freed, 0) << "the keyboard stayed grabbed while the main thread stalled";
    EXPECT_LT(freed, (limit + margin).count()) << "the keyboard came back " << freed << " ms into the stall";
    EXPECT_FALSE(hold.isHolding());
    EXPECT_TRUE(probe.settlesFree());
    // A new take works.
    hold.take();
    EXPECT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
    hold.release();
}

// Nobody takes the keys held (a password field found late, a focus that
// takes no text, the limit run out, the application quitting): they reach
// the application they were typed in, whole and in order, with the keys the
// user goes on typing while the hold lets go after them. Capitals too: their
// Shift goes with them. Let go while our own keys go out (the hold let go of
// the keyboard for them), they follow ours once ours are out.
TEST(KeyboardHoldX11Test, KeysHeldReachTheApplicationWhenNobodyTakesThem)
{
    TargetApp app(TargetApp::Kind::qt, {"--single", "", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    KeyboardProbe probe;
    const QString typed = QStringLiteral("Make it formal, 42 Times over: abcdefghijklmnopqrstuvwxyz");
    enum class End { release, runOut, destroy };
    const struct
    {
        const char *name;
        Duration limit;
        End end;
        bool whileOurKeysGo = false;
    } endings[] = {
        {"released", seconds(20), End::release},
        {"run out", seconds(0.4), End::runOut},
        {"destroyed while held", seconds(20), End::destroy},
        {"released while our keys go out", seconds(20), End::release, true},
        {"run out while our keys go out", seconds(3), End::runOut, true},
        {"destroyed while our keys go out", seconds(20), End::destroy, true},
    };
    for (const auto &ending : endings) {
        if (ending.whileOurKeysGo) {
            app.command(QStringLiteral("set single "));
            std::optional<X11KeyboardHold> hold(std::in_place, ending.limit);
            hold->take();
            ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000)) << ending.name;
            ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("4"), typed}), 0);
            QTest::qWait(200);
            EXPECT_EQ(app.fieldText("single"), QString()) << ending.name << ": a key went past the hold";
            ASSERT_TRUE(hold->suspend()) << ending.name;
            // Our keys, from another connection, as the key sender's.
            ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("ours ")}), 0);
            if (ending.end == End::release) {
                hold->release();
            } else if (ending.end == End::runOut) {
                EXPECT_TRUE(test::waitUntil([&] { return !hold->isHolding(); }, 10000)) << ending.name;
            }
            if (ending.end == End::destroy) {
                hold.reset();
            } else {
                EXPECT_TRUE(test::waitUntil([&] { return app.fieldText("single") == QStringLiteral("ours "); }, 5000))
                    << ending.name << ": \"" << app.fieldText("single").toStdString() << "\"";
                hold->resume();
            }
            EXPECT_TRUE(test::waitUntil([&] { return app.fieldText("single") == QStringLiteral("ours ") + typed; }, 5000))
                << ending.name << ": the application holds \"" << app.fieldText("single").toStdString() << "\"";
            EXPECT_TRUE(probe.settlesFree()) << ending.name;
            continue;
        }
        app.command(QStringLiteral("set single "));
        std::optional<X11KeyboardHold> hold(std::in_place, ending.limit);
        hold->take();
        ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000)) << ending.name;
        QProcess user;
        user.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("8"), typed});
        ASSERT_TRUE(user.waitForStarted(5000));
        // Some keys are held by now, more are on their way.
        QTest::qWait(150);
        if (ending.end != End::runOut) {
            EXPECT_EQ(app.fieldText("single"), QString()) << ending.name << ": a key went past the hold";
        }
        if (ending.end == End::release)
            hold->release();
        else if (ending.end == End::destroy)
            hold.reset();
        ASSERT_TRUE(user.waitForFinished(10000));
        EXPECT_TRUE(test::waitUntil([&] { return app.fieldText("single") == typed; }, 5000))
            << ending.name << ": the application holds \"" << app.fieldText("single").toStdString() << "\"";
        if (hold) {
            EXPECT_FALSE(hold->isHolding()) << ending.name;
        }
        EXPECT_TRUE(probe.settlesFree()) << ending.name;
    }
}

// A key kept down while held repeats: the server reports each repeat to the
// grab as a release and a press at one time, and every one of them reaches
// the application (or our window), between the keys typed before and after.
// A key still down as the hold ends is down there too, and goes up when its
// typist lets go of it: nothing stays down.
TEST(KeyboardHoldX11Test, AKeyRepeatingWhileHeldArrivesAsOftenAsItRepeated)
{
    TargetApp app(TargetApp::Kind::qt, {"--single", "", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    std::optional<OurField> ours;
    // Repeats begin 100 ms after the press, one every 20 ms, for this test;
    // the key is up again after it, however it ends.
    struct RepeatRate
    {
        RepeatRate() : display(XOpenDisplay(nullptr))
        {
            if (display && XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval)) {
                XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 100, 20);
                XSync(display, False);
            }
        }
        ~RepeatRate()
        {
            if (!display)
                return;
            if (key)
                XTestFakeKeyEvent(display, key, False, CurrentTime);
            if (delay)
                XkbSetAutoRepeatRate(display, XkbUseCoreKbd, delay, interval);
            XCloseDisplay(display);
        }
        Display *display;
        unsigned int delay = 0, interval = 0;
        KeyCode key = 0;
    } rate;
    ASSERT_TRUE(rate.display && rate.delay);
    Display *display = rate.display;
    const quint8 a = keycode(XK_a);
    rate.key = a;
    const auto xdotool = [](const QStringList &arguments) {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    };
    const auto aIsDown = [&] {
        char keys[32];
        XQueryKeymap(display, keys);
        return bool(keys[a / 8] & (1 << (a % 8)));
    };
    const QRegularExpression repeated(QStringLiteral("^xa{2,}y$"));
    const struct
    {
        const char *name;
        bool handOver;
        bool downAtEnd;
    } endings[] = {
        {"let go, key up before", false, false},
        {"let go, key still down", false, true},
        {"handed over, key up before", true, false},
        {"handed over, key still down", true, true},
    };
    for (const auto &ending : endings) {
        const char *name = ending.name;
        if (ending.handOver && !ours) {
            ours.emplace();
            ASSERT_TRUE(ours->focused());
        }
        const auto text = [&] { return ending.handOver ? ours->field->text() : app.fieldText("single"); };
        app.command(QStringLiteral("set single "));
        if (ours)
            ours->field->clear();
        X11KeyboardHold hold(seconds(20));
        hold.take();
        ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000)) << name;
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("x")}));
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("a")}));
        // Five times the repeat delay: it has repeated by now.
        QTest::qWait(500);
        if (!ending.downAtEnd) {
            ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("a")}));
        }
        EXPECT_EQ(text(), QString()) << name << ": a key went past the hold";
        if (ending.handOver)
            hold.handOver(ours->window.windowHandle());
        else
            hold.release();
        if (ending.downAtEnd) {
            EXPECT_TRUE(test::waitUntil([&] { return text().startsWith(QStringLiteral("xaa")); }, 5000))
                << name << ": \"" << text().toStdString() << "\"";
            EXPECT_TRUE(aIsDown()) << name << ": the key its typist holds is up";
            ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("a")}));
        }
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("y")}));
        EXPECT_TRUE(test::waitUntil([&] { return repeated.match(text()).hasMatch(); }, 5000))
            << name << ": \"" << text().toStdString() << "\"";
        EXPECT_FALSE(aIsDown()) << name << ": the key stayed down";
        EXPECT_TRUE(KeyboardProbe().settlesFree()) << name;
    }
}

// The hold ends while the server is slow to run what it sends, and the
// user's keys reach its grab just then: they follow the keys held, to our
// window when handed over (they came in before the keyboard froze) and to
// the application when let go (they came in before the last look at what it
// holds). A hand-over that does not freeze the keyboard, or that leaves the
// keys that came in before the freeze unread, loses them.
TEST(KeyboardHoldX11Test, KeysComingInAsTheHoldEndsFollowTheKeysHeld)
{
    TargetApp app(TargetApp::Kind::qt, {"--single", "", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    std::optional<OurField> ours;
    const struct
    {
        const char *name;
        std::function<void()> focus;
        std::function<void(X11KeyboardHold &)> end;
        std::function<QString()> text;
    } endings[] = {
        {"let go", [] {}, [](X11KeyboardHold &hold) { hold.release(); }, [&] { return app.fieldText("single"); }},
        {"handed over",
         [&] {
             ours.emplace();
             ASSERT_TRUE(ours->focused());
         },
         [&](X11KeyboardHold &hold) { hold.handOver(ours->window.windowHandle()); },
         [&] { return ours->field->text(); }},
    };
    for (const auto &ending : endings) {
        ending.focus();
        X11KeyboardHold hold(seconds(20));
        hold.take();
        ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000)) << ending.name;
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("held")}), 0);
        QTest::qWait(200);
        {
            ServerGrab server;
            ASSERT_TRUE(server.isValid());
            ending.end(hold);
            letTheHoldReachTheServer();
            server.type("late");
        }
        EXPECT_TRUE(test::waitUntil([&] { return ending.text() == QStringLiteral("heldlate"); }, 5000))
            << ending.name << ": \"" << ending.text().toStdString() << "\"";
        KeyboardProbe probe;
        EXPECT_TRUE(probe.settlesFree()) << ending.name;
    }
}

// The server closes the hold's connection (as when another client kills
// it), and its grab goes with it. Cut while the grab is on its way or while
// held, the hold goes on over another connection, grabbed again: the keys
// typed before the cut and after it reach our window when handed over, and
// the application when let go, run out or destroyed, once and in order; and
// nothing is left held for a later hold to give.
TEST(KeyboardHoldX11Test, AHoldWhoseConnectionIsCutGoesOnOverAnother)
{
    TargetApp app(TargetApp::Kind::qt, {"--single", "", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    KeyboardProbe probe;
    ASSERT_TRUE(probe.isValid());
    std::optional<OurField> ours;
    enum class End { release, handOver, runOut, destroy };
    const struct
    {
        const char *name;
        bool cutWhileTaking;
        End end;
    } cases[] = {
        // The application has the focus, then our window.
        {"cut while held, let go", false, End::release},
        {"cut while held, run out", false, End::runOut},
        {"cut while held, destroyed", false, End::destroy},
        {"cut while being taken, let go", true, End::release},
        {"cut while held, handed over", false, End::handOver},
        {"cut while being taken, handed over", true, End::handOver},
    };
    const auto type = [](const char *text) {
        return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QString::fromLatin1(text)}) == 0;
    };
    for (const auto &c : cases) {
        const bool toUs = c.end == End::handOver;
        if (toUs && !ours)
            ours.emplace();
        if (toUs) {
            ours->field->clear();
            ASSERT_TRUE(ours->focused()) << c.name;
        } else {
            app.command(QStringLiteral("set single "));
        }
        const auto text = [&] { return toUs ? ours->field->text() : app.fieldText("single"); };
        std::optional<X11KeyboardHold> hold;
        const test::Connections made([&] { hold.emplace(c.end == End::runOut ? seconds(3) : seconds(20)); });
        ASSERT_TRUE(made.any());
        hold->take();
        QString expected;
        if (c.cutWhileTaking) {
            made.cut();
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000)) << c.name;
            ASSERT_TRUE(type("ab"));
            expected = QStringLiteral("ab");
            // The hold's thread has read them.
            QTest::qWait(200);
            made.cut();
        }
        // Grabbed again, on the new connection. (The probe's own grab, a
        // moment long, would be in a take's way: it looks once taken.)
        EXPECT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 3000)) << c.name;
        EXPECT_TRUE(test::waitUntil([&] { return probe.grabbed(); }, 3000)) << c.name << ": no grab after the cut";
        EXPECT_TRUE(hold->isHolding()) << c.name;
        ASSERT_TRUE(type("cd"));
        expected += QStringLiteral("cd");
        QTest::qWait(200);
        EXPECT_EQ(text(), QString()) << c.name << ": a key went past the hold";
        switch (c.end) {
        case End::release: hold->release(); break;
        case End::handOver: hold->handOver(ours->window.windowHandle()); break;
        case End::runOut: break;
        case End::destroy: hold.reset(); break;
        }
        EXPECT_TRUE(test::waitUntil([&] { return text() == expected; }, 6000))
            << c.name << ": \"" << text().toStdString() << "\"";
        EXPECT_TRUE(probe.settlesFree()) << c.name;
        // Once: a later hold gives nothing of these again.
        if (hold) {
            EXPECT_FALSE(hold->isHolding()) << c.name;
            hold->take();
            EXPECT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000)) << c.name;
            hold->release();
            EXPECT_TRUE(probe.settlesFree()) << c.name;
        }
        QTest::qWait(300);
        EXPECT_EQ(text(), expected) << c.name;
    }
}

// Our own keys sent while held, with the server keeping the hold's thread
// waiting past the call's limit: keys already on their way count as sent;
// keys whose turn had not come count as not sent and never go (a late copy
// would replace the clipboard just given back, a late paste would paste it).
TEST(KeyboardHoldX11Test, OurKeysReportedNotSentNeverGoOut)
{
    TargetApp app(TargetApp::Kind::qt, {"--single", "", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    const quint8 x = keycode(XK_x);
    const quint8 y = keycode(XK_y);
    ASSERT_TRUE(x && y);
    X11KeyboardHold hold(seconds(20));
    hold.take();
    ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
    std::optional<bool> underWay, queued;
    {
        ServerGrab server;
        ASSERT_TRUE(server.isValid());
        std::thread first([&] { underWay = hold.typeWhileHeld({{x, true}, {x, false}}); });
        letTheHoldReachTheServer();
        std::thread second([&] { queued = hold.typeWhileHeld({{y, true}, {y, false}}); });
        first.join();
        second.join();
    }
    hold.release();
    EXPECT_EQ(underWay, std::optional<bool>(true)) << "keys on their way reported as not sent";
    EXPECT_EQ(queued, std::optional<bool>(false)) << "keys whose turn never came reported as sent";
    EXPECT_TRUE(test::waitUntil([&] { return app.fieldText("single") == QStringLiteral("x"); }, 3000));
    QTest::qWait(500);
    EXPECT_EQ(app.fieldText("single"), QStringLiteral("x")) << "keys reported as not sent went out";
}

// A process killed while it holds the keyboard: the server ends its grab
// with its connections.
TEST(KeyboardHoldX11Test, AKilledProcessGivesTheKeyboardBack)
{
    KeyboardProbe probe;
    ASSERT_TRUE(probe.isValid());
    QProcess child;
    child.start(QStringLiteral(SOLVANE_KEYBOARD_HOLD_CHILD), {});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(test::waitUntil([&] { return child.readAllStandardOutput().contains("held"); }, 10000))
        << "the child took no hold";
    EXPECT_TRUE(probe.grabbed());
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_TRUE(probe.settlesFree());
}

// What the user types while held reaches our window once and in order, the
// keys held first and then those typed while the hand-over goes on, however
// fast they come.
TEST(KeyboardHoldX11Test, HandedOverKeysArriveOnceAndInOrder)
{
    OurField ours;
    ASSERT_TRUE(ours.focused());
    X11KeyboardHold hold(seconds(20));
    hold.take();
    ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
    const QString typed = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz");
    QProcess user;
    user.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("4"), typed});
    ASSERT_TRUE(user.waitForStarted(5000));
    // Some keys are held by now, more are on their way.
    QTest::qWait(60);
    EXPECT_EQ(ours.field->text(), QString()) << "a key went past the hold";
    hold.handOver(ours.window.windowHandle());
    ASSERT_TRUE(user.waitForFinished(10000));
    EXPECT_TRUE(test::waitUntil([&] { return ours.field->text() == typed; }, 5000)) << ours.field->text().toStdString();
    KeyboardProbe probe;
    EXPECT_TRUE(probe.settlesFree());
}

// Keys another client types while the hand-over lets go (its keys sent to
// our window, the let-go not yet run by the server) wait in the frozen
// keyboard and follow the keys handed over; a keyboard not frozen reports
// them to the hold's grab, which is going, and they are lost.
TEST(KeyboardHoldX11Test, KeysTypedAsTheHandOverLetsGoFollowTheKeysHandedOver)
{
    OurField ours;
    ASSERT_TRUE(ours.focused());
    std::optional<RequestStop> stop;
    const std::set<int> before = test::openSockets();
    X11KeyboardHold hold(seconds(20));
    std::vector<int> made;
    for (const int fd : test::openSockets()) {
        if (!before.count(fd))
            made.push_back(fd);
    }
    ASSERT_EQ(made.size(), 1u) << "the hold's connection to the server";
    stop.emplace(made.front());
    ASSERT_TRUE(stop->isValid());

    hold.take();
    ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("held")}), 0);
    QTest::qWait(200);
    stop->stopAt(XCB_UNGRAB_KEYBOARD);
    hold.handOver(ours.window.windowHandle());
    ASSERT_TRUE(stop->stopped(5000)) << "the hand-over did not let go";
    Display *other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    for (const char *key : {"l", "a", "t", "e"}) {
        const KeyCode code = XKeysymToKeycode(other, XStringToKeysym(key));
        XTestFakeKeyEvent(other, code, True, CurrentTime);
        XTestFakeKeyEvent(other, code, False, CurrentTime);
    }
    XSync(other, False);
    XCloseDisplay(other);
    stop->letThrough();
    EXPECT_TRUE(test::waitUntil([&] { return ours.field->text() == QStringLiteral("heldlate"); }, 5000))
        << "\"" << ours.field->text().toStdString() << "\"";
    KeyboardProbe probe;
    EXPECT_TRUE(probe.settlesFree());
}

// Our own copy goes out the moment the tap is seen, while the hold's grab
// may still be on its way: our keys reach the application in front, never
// our own grab (which would hand them to the pill as typing).
TEST(KeyboardHoldX11Test, OurKeysReachTheApplicationWhileTheHoldIsBeingTaken)
{
    TargetApp app(TargetApp::Kind::qt, {"--single", "", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    const quint8 x = keycode(XK_x);
    ASSERT_NE(x, 0);
    X11KeyboardHold hold(seconds(20));
    const int runs = 30;
    int reached = 0;
    for (int run = 0; run < runs; ++run) {
        hold.take();
        std::optional<bool> typed;
        std::thread copy([&] { typed = hold.typeWhileHeld({{x, true}, {x, false}}); });
        copy.join();
        EXPECT_EQ(typed, std::optional<bool>(true));
        hold.release();
        if (test::waitUntil([&] { return app.fieldText("single").size() == run + 1; }, 1000))
            ++reached;
        else
            app.command(QStringLiteral("set single ") + QString(run + 1, u'x'));
    }
    EXPECT_EQ(reached, runs) << "our keys went to our own grab";
    KeyboardProbe probe;
    EXPECT_TRUE(probe.settlesFree());
}

// A tap taken again while our own keys go out, after the hold before it was
// let go: the new hold holds the keyboard, from then on and after our keys,
// and what is typed into it waits for it; the keys of the one before are
// dropped, not sent into the new one or between ours.
TEST(KeyboardHoldX11Test, AHoldTakenAgainWhileOurKeysGoOutHolds)
{
    TargetApp app(TargetApp::Kind::qt, {"--single", "", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    KeyboardProbe probe;
    const auto type = [](const char *text) {
        return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QString::fromLatin1(text)}) == 0;
    };
    X11KeyboardHold hold(seconds(20));
    hold.take();
    ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
    ASSERT_TRUE(type("before"));
    QTest::qWait(200);
    ASSERT_TRUE(hold.suspend());
    ASSERT_TRUE(type("ours "));
    hold.release();
    hold.take();
    ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
    hold.resume();
    QTest::qWait(300);
    EXPECT_TRUE(hold.isHolding());
    EXPECT_TRUE(probe.grabbed()) << "the new hold let go of the keyboard";
    ASSERT_TRUE(type("after"));
    QTest::qWait(300);
    EXPECT_EQ(app.fieldText("single"), QStringLiteral("ours ")) << "a key went past the new hold";
    hold.release();
    EXPECT_TRUE(test::waitUntil([&] { return app.fieldText("single") == QStringLiteral("ours after"); }, 5000))
        << "\"" << app.fieldText("single").toStdString() << "\"";
    EXPECT_TRUE(probe.settlesFree());
}

// The main thread is busy when the tap's key goes up and gets to the
// release only later; the hold, prepared at the key's press, took the
// keyboard at the release by itself, so what the user typed meanwhile waits
// for our window and none of it reaches the application in front.
TEST(KeyboardHoldX11Test, APreparedHoldIsTakenAtTheReleaseWhileTheMainThreadIsBusy)
{
    OurField ours;
    TargetApp app(TargetApp::Kind::qt, {"--single", "", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    X11KeyboardHold hold(seconds(20));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Control_L")}), 0);
    hold.prepare();
    // The hold's thread gets ready meanwhile (where the focus is, which keys are Control).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::thread user([] {
        QProcess::execute(QStringLiteral("xdotool"), QString::fromLatin1("keyup Control_L sleep 0.05 type --delay 20 abc").split(u' '));
    });
    // Busy until the user is done typing.
    user.join();
    EXPECT_TRUE(hold.isGrabbed()) << "the release took no hold";
    hold.take();
    EXPECT_TRUE(hold.isHolding());
    ours.field->setFocus();
    hold.handOver(ours.window.windowHandle());
    EXPECT_TRUE(test::waitUntil([&] { return ours.field->text() == "abc"; }, 5000)) << ours.field->text().toStdString();
    EXPECT_EQ(app.fieldText("single"), QString()) << "keys typed right after the tap reached the application";
    KeyboardProbe probe;
    EXPECT_TRUE(probe.settlesFree());
}

// Prepared, but the press turns out no tap: another key first (a shortcut),
// or the gesture let go of before the key went up. No hold is taken.
TEST(KeyboardHoldX11Test, APreparedHoldCalledOffTakesNoKeyboard)
{
    KeyboardProbe probe;
    X11KeyboardHold hold(seconds(20));
    const struct
    {
        const char *name;
        std::function<void()> run;
    } cases[] = {
        {"a shortcut",
         [&] {
             QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Control_L")});
             hold.prepare();
             QTest::qWait(200);
             QProcess::execute(QStringLiteral("xdotool"), QString::fromLatin1("key Shift_L keyup Control_L").split(u' '));
         }},
        {"released before the key went up",
         [&] {
             QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Control_L")});
             hold.prepare();
             QTest::qWait(200);
             hold.release();
             QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Control_L")});
         }},
        {"the key went up before the thread was ready",
         [&] {
             QProcess::execute(QStringLiteral("xdotool"), QString::fromLatin1("keydown Control_L keyup Control_L").split(u' '));
             hold.prepare();
         }},
    };
    for (const auto &c : cases) {
        c.run();
        QTest::qWait(200);
        EXPECT_FALSE(hold.isHolding()) << c.name;
        EXPECT_TRUE(probe.settlesFree()) << c.name;
    }
}

} // namespace
