// The keyboard hold of the real solvane binary, seen from another X client:
// double taps in quick succession leave no grab behind (a tap's pill takes
// the keyboard from the hold, a double tap lets it go), and a main thread
// stalled right after a tap (stopped from outside) gives the keyboard back
// within the hold's limit, not when it wakes up.

#include "OnboardedUserTest.h"
#include "RunningApplication.h"
#include "QtPrinters.h"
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
// first tap's grab may still be on its way. Each case runs once
// (SOLVANE_HOLD_RUNS runs each that many times, for the bench's figures).
// - A field with a selection: the gesture is a double tap whatever the
//   selection probe knows by then, so its rewrite reaches the backend, and
//   1 s after (well within the hold's limits, so that a grab left behind
//   shows before a limit ends it) the keyboard is free.
// - A field without one: the probe may find that before the first release
//   ends, and then the first tap is a tap (there is nothing to rewrite) and
//   its pill opens. Where the key typed right after the gesture went tells
//   the two apart: in the pill, which must then have taken it from the hold
//   (a hold that ended otherwise drops it or gives it to the field) and left
//   the keyboard free; else
//   in the field, the gesture having been a double tap that let go of the
//   keyboard.
TEST_F(KeyboardHoldEndToEndTest, DoubleTapsInQuickSuccessionLeaveNoGrab)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const QString text = QStringLiteral("Dear Bob, see you soon");
    test::TargetApp target(test::TargetApp::Kind::qt, {"--multi", text, "--focus", "multi"});
    ASSERT_TRUE(target.isRunning());

    const QString doubleTap =
        QStringLiteral("keydown Control_L keyup Control_L sleep 0.005 keydown Control_L keyup Control_L");
    const auto requests = [&] { return app.backend->aiProxyRequests(email).size(); };
    const auto pillText = [&] { return app.askText(); };
    const int total = runs(1);
    int grabbed = 0;
    int pills = 0;
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "a field with a selection" : "a field without a selection");
        for (int i = 0; i < total; ++i) {
            target.command(QStringLiteral("set multi ") + text);
            target.select(QStringLiteral("multi"), selected ? 5 : 0, selected ? 8 : 0);
            const auto before = requests();
            ASSERT_EQ(test::xdotool((selected ? doubleTap : doubleTap + QStringLiteral(" type x")).split(u' ')),
                      0);
            test::spin(1000);
            const bool grabbedAfterASecond = probe.grabbed();
            if (selected) {
                EXPECT_FALSE(grabbedAfterASecond) << "the keyboard is still grabbed 1 s after a double tap";
                EXPECT_TRUE(test::waitUntil([&] { return requests() > before; }, 20000))
                    << "a double tap 5 ms apart was not read as one: no rewrite";
                // Its paste lands before the next run sets the text again.
                test::waitUntil([&] { return target.fieldText(QStringLiteral("multi")) != text; }, 20000);
                EXPECT_FALSE(pillText().has_value()) << "a pill opened for a double tap";
            } else {
                std::optional<QString> inPill;
                QString inField;
                test::waitUntil([&] {
                    inPill = pillText();
                    inField = target.fieldText(QStringLiteral("multi"));
                    return (inPill && !inPill->isEmpty()) || inField != text;
                }, 10000);
                if (inPill) {
                    ++pills;
                    EXPECT_EQ(*inPill, QStringLiteral("x")) << "the pill opened without the key typed while the tap's hold "
                                                               "had the keyboard: the hold did not hand it over";
                    EXPECT_EQ(inField, text) << "the key went past the hold";
                    EXPECT_TRUE(probe.settlesFree()) << "the pill has the keyboard, which stays grabbed";
                    test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                    test::waitUntil([&] { return !pillText().has_value(); }, 5000);
                } else {
                    EXPECT_FALSE(grabbedAfterASecond) << "the keyboard is still grabbed 1 s after a double tap";
                    EXPECT_TRUE(inField.contains(u'x')) << "the key typed after the double tap was lost: \""
                                                        << inField.toStdString() << "\"";
                }
            }
            if (probe.grabbed()) {
                ++grabbed;
                // Whatever holds it must not spoil the runs after this one.
                test::waitUntil([&] { return !probe.grabbed(); }, 20000);
            }
        }
    }
    std::printf("[hold] %d of %d double taps 5 ms apart left the keyboard grabbed; in the field without a selection "
                "%d of %d were taken for a tap\n",
                grabbed, 2 * total, pills, total);
    std::fflush(stdout);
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
