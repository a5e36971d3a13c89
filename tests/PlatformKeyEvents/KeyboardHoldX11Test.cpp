// The keyboard hold on the real X server: however it ends (handed over,
// released before or after its grab went out, run out, with the main thread
// stalled, its process killed, a second tap racing the first), the keyboard
// comes back; what was typed while held reaches our window once and in
// order; our own keys reach the application in front even while the hold is
// still being taken.
#include "Platform/KeyEvents/X11KeyboardHold.h"
#include "TargetApp.h"
#include "KeyboardProbe.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <X11/Xlib.h>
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

// Nobody claims the hold and the main thread stalls right after the tap:
// the keyboard comes back when the limit runs out, not when the main thread
// wakes up.
TEST(KeyboardHoldX11Test, RunsOutWhileTheMainThreadIsStalled)
{
    KeyboardProbe probe;
    ASSERT_TRUE(probe.isValid());
    X11KeyboardHold hold(seconds(0.3));
    hold.take();
    ASSERT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));

    std::atomic<bool> stalled{true};
    std::promise<bool> freedDuringTheStall;
    std::thread watcher([&] {
        KeyboardProbe other;
        bool freed = false;
        while (stalled && !freed) {
            freed = !other.grabbed();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        freedDuringTheStall.set_value(freed && stalled);
    });
    // The main thread runs no event loop for three seconds, ten times the limit.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stalled = false;
    watcher.join();
    EXPECT_TRUE(freedDuringTheStall.get_future().get()) << "the keyboard stayed grabbed while the main thread stalled";
    EXPECT_FALSE(hold.isHolding());
    EXPECT_TRUE(probe.settlesFree());
    // Keys typed meanwhile were dropped, and a new take works.
    hold.take();
    EXPECT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
    hold.release();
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
