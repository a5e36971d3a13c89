// The keyboard hold of the real solvane binary, seen from another X client:
// double taps in quick succession leave no grab behind, and a main thread
// stalled right after a tap (stopped from outside) gives the keyboard back
// within the hold's limit, not when it wakes up.

#include "OnboardedUserTest.h"
#include "RunningApplication.h"
#include "TargetApp.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "KeyboardProbe.h"

#include <xcb/xcb.h>

using namespace solvane;

namespace {

using solvane::test::KeyboardProbe;

class KeyboardHoldEndToEndTest : public test::OnboardedUserTest
{
protected:
    KeyboardHoldEndToEndTest() : OnboardedUserTest(QStringLiteral("hold")) {}

    static int runs(int fallback)
    {
        const int set = qEnvironmentVariableIntValue("SOLVANE_HOLD_RUNS");
        return set > 0 ? set : fallback;
    }

    KeyboardProbe probe;
};

} // namespace

// The second tap's press comes 5 ms after the first tap's release, while the
// first tap's grab may still be on its way. A field known to hold no
// selection makes the first tap a tap at once (nothing to rewrite): its pill
// then holds the keyboard until the window manager gives it the focus, at
// most the hold's limit.
TEST_F(KeyboardHoldEndToEndTest, DoubleTapsInQuickSuccessionLeaveNoGrab)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    test::TargetApp target(test::TargetApp::Kind::qt, {"--multi", "Dear Bob, see you soon", "--focus", "multi"});
    ASSERT_TRUE(target.isRunning());

    const QStringList doubleTap = QString::fromLatin1(
        "keydown Control_L keyup Control_L sleep 0.005 keydown Control_L keyup Control_L").split(u' ');
    const int total = runs(10);
    int grabbed = 0;
    int pills = 0;
    for (int i = 0; i < total; ++i) {
        ASSERT_EQ(test::xdotool(doubleTap), 0);
        test::spin(1000);
        const bool pill = probe.grabbed() && app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text"));
        if (pill) {
            ++pills;
            test::waitUntil([&] { return !probe.grabbed(); }, 1500);
        }
        if (probe.grabbed()) {
            ++grabbed;
            // Whatever holds it must not spoil the runs after this one.
            test::waitUntil([&] { return !probe.grabbed(); }, 20000);
        }
    }
    std::printf("[hold] %d of %d double taps 5 ms apart left the keyboard grabbed 1 s after (2.5 s after where the "
                "first tap opened a pill: %d)\n",
                grabbed, total, pills);
    std::fflush(stdout);
    EXPECT_EQ(grabbed, 0);
}

// The main thread stops for 8 s right after the tap, while the tap waits to
// tell a double tap (the field has a selection) and the pill is not up yet:
// the hold runs out meanwhile, within its limit of the stall (the
// application's 2 s, with a margin a busy machine meets), and the keyboard
// is free again long before the main thread goes on.
TEST_F(KeyboardHoldEndToEndTest, AMainThreadStalledAfterATapGivesTheKeyboardBackWithinTheLimit)
{
    constexpr qint64 stallLimitMs = 2000;
    constexpr qint64 marginMs = 1500;
    app.environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SOLVANE_MAIN_THREAD_STALL));
    app.environment.insert(QStringLiteral("SOLVANE_STALL_MS"), QStringLiteral("8000"));
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    test::TargetApp target(test::TargetApp::Kind::qt,
                           {"--multi", "Dear Bob, see you soon", "--focus", "multi", "--select", "5", "8"});
    ASSERT_TRUE(target.isRunning());

    const int total = runs(1);
    int measured = 0;
    for (int attempt = 0; measured < total && attempt < total * 4; ++attempt) {
        QElapsedTimer sinceTap;
        ASSERT_EQ(test::xdotool({QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("keyup"),
                                 QStringLiteral("Control_L")}),
                  0);
        sinceTap.start();
        if (!test::waitUntil([&] { return probe.grabbed(); }, 2000)) {
            // Our own look at the keyboard was in the way of the hold's grab.
            test::spin(1000);
            continue;
        }
        ::kill(pid_t(app.pid()), SIGUSR2);
        QElapsedTimer sinceStall;
        sinceStall.start();
        if (!probe.grabbed()) {
            // The pill took the keyboard before the stall: no measure.
            test::waitUntil([&] { return false; }, 9000);
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            continue;
        }
        const bool freed = test::waitUntil([&] { return !probe.grabbed(); }, 9000);
        const qint64 afterTap = sinceTap.elapsed();
        const qint64 afterStall = sinceStall.elapsed();
        std::printf("[hold] main thread stalled 8 s after a tap: keyboard %s %lld ms after the tap\n",
                    freed ? "back" : "still grabbed", static_cast<long long>(afterTap));
        std::fflush(stdout);
        EXPECT_TRUE(freed) << "the keyboard stayed grabbed for the whole stall";
        EXPECT_LT(afterStall, stallLimitMs + marginMs)
            << "the keyboard came back " << afterStall << " ms into the stall, past the hold's limit of " << stallLimitMs
            << " ms";
        ++measured;
        // The main thread wakes up, the pill opens without the keys, Escape closes it.
        test::waitUntil([&] { return false; }, int(std::max<qint64>(0, 8500 - afterStall)));
        test::waitUntil([&] { return test::visibleWindowNamed(QStringLiteral("Solvane"), app.pid()); }, 5000);
        test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        test::spin(500);
    }
    EXPECT_EQ(measured, total) << "the stall never came before the pill took the keyboard";
}
