/*
 * Tests ControlGestureWatcher on a fake global key monitor and virtual time. Each scenario is
 * scripted as modifier changes, other keys and lifecycle calls at given milliseconds, and the test
 * compares the watcher's timed trigger log with the expected one. WatcherRig owns the watcher and
 * its TestClock. play parses a script, runUntil advances the clock in 5 ms ticks, and collect
 * drains the trigger stream with each trigger stamped by elapsed time. Two case tables cover the
 * timing rules and the keyboard-hold requests, which a FakeKeyboardHold logs. Separate tests cover
 * the first-release and second-press callbacks, start and stop, configure, destruction mid-gesture
 * and the conversion of binding bits to flags.
 */
#include "Foundation/TestClock.h"
#include "Platform/KeyEvents/FakeKeyEvents.h"
#include "Platform/KeyEvents/FakeKeyboardHold.h"
#include "Platform/KeyMonitor/FakeGlobalKeyMonitor.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/GlobalFlagsChangedSource.h"
#include "Shortcuts/TaskScheduler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QStringList>

using namespace solvane;

namespace {

// One-letter aliases matching the letters play accepts in scripts.
constexpr ModifierFlags C = ModifierFlag::control;
constexpr ModifierFlags S = ModifierFlag::shift;
constexpr ModifierFlags A = ModifierFlag::alt;
constexpr ModifierFlags L = ModifierFlag::capsLock;

// The application's configuration, on a fake keyboard and virtual time.
struct WatcherRig
{
    // Shared with the TaskScheduler, so advancing this clock is what runs the watcher's timers.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    // Non-owning. The monitor itself is moved into the GlobalFlagsChangedSource owned by the
    // watcher, and this pointer stays usable as long as the watcher exists.
    FakeGlobalKeyMonitor *keyboard = nullptr;
    std::unique_ptr<ControlGestureWatcher> watcher;
    // Counts how often the watcher asks whether to wait for a double tap. waitAnswer is what each
    // of those calls returns.
    int waitTestCalls = 0;
    bool waitAnswer = true;
    TimePoint origin;

    // The four durations the cases pin down are: a press held 600 ms becomes audioBegin; a tap
    // waits 450 ms for a second press; an end or cancel comes 90 ms after the release; and a hold
    // released 100 ms after audioBegin cancels while one released 400 ms after ends.
    explicit WatcherRig(ModifierFlags mask = C, GestureKinds enabled = GestureKinds::all())
    {
        auto monitor = std::make_unique<FakeGlobalKeyMonitor>();
        // The raw pointer is taken before the move, while `monitor` still owns the object.
        keyboard = monitor.get();
        watcher = std::make_unique<ControlGestureWatcher>(
            mask, enabled, seconds(0.6), seconds(0.45), seconds(0.09), seconds(0.3),
            std::make_unique<GlobalFlagsChangedSource>(std::move(monitor)), std::make_shared<TaskScheduler>(clock));
        // The lambda reads waitAnswer through `this`, so a test can change the answer after
        // building the rig and before start.
        watcher->setShouldWaitForDoubleTap([this] {
            ++waitTestCalls;
            return waitAnswer;
        });
        // Taken after construction, so script time 0 is the moment the rig is ready.
        origin = clock->now();
    }

    int elapsedMs() const
    {
        // Truncated to whole milliseconds, which is exact here because the clock only moves in 5
        // ms steps.
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - origin).count());
    }

    // Advances virtual time in 5 ms ticks up to `ms` after the origin, noting
    // every trigger with the time it appeared.
    void runUntil(int ms, QStringList &log)
    {
        // Stops at the first tick reaching `ms`. A time that is not a multiple of 5, such as 552,
        // is therefore reached at 555.
        while (elapsedMs() < ms) {
            clock->advance(std::chrono::milliseconds(5));
            collect(log);
        }
    }

    void collect(QStringList &log)
    {
        // Drains every pending trigger. Each one is stamped with the time of collection, so a
        // trigger due inside a tick shows the tick's end.
        while (auto trigger = watcher->triggers().tryNext())
            log << QStringLiteral("%1 %2").arg(elapsedMs()).arg(gestureTriggerName(*trigger));
    }

    // "<ms> <event>" steps separated by ";". Events: flag letters (C control,
    // S shift, A Alt, L caps lock), "-" for no modifier, K for another key,
    // stop, start, cfg (configure again with the same values), nosel (the
    // focused field turned out to have no selection).
    QStringList play(const QString &script, int until = 2500)
    {
        QStringList log;
        // SkipEmptyParts tolerates a trailing ";". Trimming removes the space after each ";"
        // before the step is split into time and event.
        for (const QString &step : script.split(u';', Qt::SkipEmptyParts)) {
            const QStringList parts = step.trimmed().split(u' ');
            // The clock reaches the step's time first and the event is sent after. A trigger the
            // event causes at once therefore carries the step's own time.
            runUntil(parts[0].toInt(), log);
            const QString event = parts[1];
            if (event == QLatin1String("K")) {
                keyboard->sendKeyDown();
            } else if (event == QLatin1String("stop")) {
                watcher->stop();
            } else if (event == QLatin1String("start")) {
                watcher->start();
            } else if (event == QLatin1String("nosel")) {
                watcher->noSelectionFound();
            } else if (event == QLatin1String("cfg")) {
                // Reconfigures with unchanged values, so only the act of configuring is under
                // test.
                watcher->configure(watcher->triggerMask(), watcher->enabled());
            } else {
                // The letters give the full set of modifiers down after this step, not a change.
                // "-" has no letters and means all up, so "0 C; 100 CS; 200 C" releases Shift
                // while Control stays down. A letter outside C, S, A and L adds nothing.
                ModifierFlags flags = 0;
                for (QChar c : event) {
                    flags |= c == u'C' ? C : c == u'S' ? S : c == u'A' ? A : c == u'L' ? L : 0;
                }
                keyboard->sendFlags(flags, 0);
            }
            // Collects triggers the event produced immediately, before any further time passes.
            collect(log);
        }
        // Runs on to `until` so that delayed triggers are logged too. The default of 2500 ms is
        // past the latest expected trigger in the tables, which is at 1590.
        runUntil(until, log);
        return log;
    }
};

struct TimingCase
{
    const char *name;
    const char *script;
    const char *expected; // "<ms> <trigger>" separated by ";"
    // Defaults are Control as the only gesture key, every gesture kind on, and a yes to the
    // double-tap question.
    ModifierFlags mask = C;
    GestureKinds enabled = GestureKinds::all();
    bool waitForDoubleTap = true;
};

// Trims each part so that "a; b" compares equal to the log entries. An empty string gives an empty
// list.
QStringList expectedLog(const char *expected)
{
    QStringList out;
    for (const QString &part : QString::fromUtf8(expected).split(u';', Qt::SkipEmptyParts))
        out << part.trimmed();
    return out;
}

// Each set leaves out exactly one gesture kind.
const GestureKinds noQuickRewrite{GestureKind::audio, GestureKind::text};
const GestureKinds noText{GestureKind::quickRewrite, GestureKind::audio};
const GestureKinds noAudio{GestureKind::quickRewrite, GestureKind::text};

// Worked timings: a release at 100 with nothing after gives a tap at 550 (100 + 450). A second
// press exactly at 550 is a new gesture, whose tap comes at 1100 (650 + 450). Holding from 0 gives
// audioBegin at 600. Releasing at 1000 ends it at 1090. Releasing at 700 cancels it at 790, being
// only 100 ms past audioBegin. A second press at 200 reaches audioBegin at 800.
const TimingCase timingCases[] = {
    // Taps and double taps.
    {"double tap gives one quick rewrite", "0 C; 100 -; 200 C; 300 -", "300 quickRewrite"},
    {"duplicate releases count once", "0 C; 100 -; 100 -; 200 C; 300 -; 300 -", "300 quickRewrite"},
    {"single tap waits for the gap", "0 C; 100 -", "550 tap"},
    {"second press at the gap's end is a new gesture", "0 C; 100 -; 550 C; 650 -", "550 tap; 1100 tap"},
    {"second tap after the gap gets its own tap", "0 C; 100 -; 600 C; 700 -", "550 tap; 1150 tap"},
    {"third tap after a double tap starts anew", "0 C; 100 -; 200 C; 300 -; 400 C; 500 -", "300 quickRewrite; 950 tap"},
    {"not waiting: tap at release, second tap silent", "0 C; 100 -; 200 C; 300 -", "100 tap", C, GestureKinds::all(), false},
    {"quick rewrite off: tap at release", "0 C; 100 -", "100 tap", C, noQuickRewrite},
    {"quick rewrite off: double tap is one tap, third tap another",
     "0 C; 100 -; 200 C; 300 -; 700 C; 800 -", "100 tap; 800 tap", C, noQuickRewrite},
    {"text off: single tap says nothing", "0 C; 100 -", "", C, noText},
    {"text off: double tap still rewrites", "0 C; 100 -; 200 C; 300 -", "300 quickRewrite", C, noText},
    // Other keys and chords.
    {"Control-C is not a gesture", "0 C; 100 K; 200 -", ""},
    {"Control-C held past the hold threshold", "0 C; 100 K; 900 -", ""},
    {"a key right after a tap is the request being typed: the tap at once",
     "0 C; 100 -; 150 K; 200 C; 300 -", "150 tap; 750 tap"},
    {"so is Shift, for a capital letter", "0 C; 100 -; 150 S; 200 -", "150 tap"},
    {"no selection found while waiting: the tap at once", "0 C; 100 -; 180 nosel; 300 C; 400 -", "180 tap; 850 tap"},
    {"no selection found during a press changes nothing", "0 C; 50 nosel; 100 -; 200 C; 300 -", "300 quickRewrite"},
    {"another modifier after a tap drops it", "0 C; 100 -; 150 A; 200 -", ""},
    {"Shift added to Control abandons the gesture", "0 C; 100 CS; 200 -", ""},
    {"Control added to Shift is no gesture", "0 S; 100 CS; 200 -", ""},
    // A chord is no tap until every modifier is up, whichever went up first:
    // Control-Shift (a layout switch), Control-Shift-Left, Control-Alt-Home.
    {"Control-Shift, Shift up first", "0 C; 100 CS; 200 C; 300 -", ""},
    {"Control-Shift-key, Shift up first", "0 C; 100 CS; 150 K; 200 C; 300 -", ""},
    {"Control-Shift-key, Control up first", "0 C; 100 CS; 150 K; 200 S; 300 -", ""},
    {"Shift-Control, Shift up first", "0 S; 100 CS; 200 C; 300 -", ""},
    {"Control-Alt-key, Alt up first", "0 C; 100 CA; 150 K; 200 C; 300 -", ""},
    {"Shift pressed again while Control stays down", "0 C; 100 CS; 200 C; 250 CS; 300 C; 400 -", ""},
    {"Control-key, the key repeated, Control held long", "0 C; 100 K; 200 K; 900 -", ""},
    {"Control-key, then Shift added and released", "0 C; 100 K; 200 CS; 300 C; 400 -", ""},
    {"Control-Shift cancelled a waiting tap; the next tap counts", "0 C; 100 -; 150 C; 200 CS; 300 C; 400 -; 600 C; 700 -",
     "1150 tap"},
    {"a tap after a chord, once every modifier was up", "0 C; 100 CS; 200 C; 300 -; 400 C; 500 -", "950 tap"},
    {"a double tap after a chord", "0 C; 100 CS; 200 -; 300 C; 400 -; 500 C; 600 -", "600 quickRewrite"},
    {"a hold cancelled by Shift: Control released after is no tap", "0 C; 1000 CS; 1200 C; 1300 -",
     "600 audioBegin; 1090 audioCancel"},
    {"Caps Lock toggled mid-gesture changes nothing", "0 C; 50 CL; 100 L; 200 CL; 300 L", "300 quickRewrite"},
    // Holds.
    {"long press with audio off says nothing", "0 C; 1000 -", "", C, noAudio},
    {"hold released too early cancels", "0 C; 700 -", "600 audioBegin; 790 audioCancel"},
    {"substantial hold ends after the grace", "0 C; 1000 -", "600 audioBegin; 1090 audioEnd"},
    {"Shift kept during a hold cancels", "0 C; 1000 CS", "600 audioBegin; 1090 audioCancel"},
    {"Shift tapped within the grace keeps the hold", "0 C; 1000 CS; 1050 C; 1500 -", "600 audioBegin; 1590 audioEnd"},
    {"Shift then both released within the grace ends by length", "0 C; 1000 CS; 1050 -", "600 audioBegin; 1090 audioEnd"},
    {"same, before the minimum recording", "0 C; 700 CS; 750 -", "600 audioBegin; 790 audioCancel"},
    {"key during a hold cancels at once", "0 C; 800 K; 900 -", "600 audioBegin; 800 audioCancel"},
    {"Control re-pressed within the grace keeps the hold", "0 C; 1000 -; 1050 C; 1500 -", "600 audioBegin; 1590 audioEnd"},
    {"tap then a held second press records, never rewrites", "0 C; 100 -; 200 C; 900 -",
     "800 audioBegin; 990 audioCancel"},
    {"tap then a long second press", "0 C; 100 -; 200 C; 1300 -", "800 audioBegin; 1390 audioEnd"},
    // Masks.
    {"empty mask acts on nothing", "0 C; 100 -; 200 C; 300 -; 400 C; 1400 -", "", 0},
    {"two-key mask: one key alone is nothing", "0 C; 100 -; 200 A; 300 -", "", C | A},
    {"two-key mask: both down, both up", "0 C; 100 CA; 200 A; 300 -", "750 tap", C | A},
    {"mask bits outside the gesture set are dropped", "0 C; 100 -", "550 tap", C | L},
    // Lifecycle.
    {"stop during a hold is silent; the stream goes on after start",
     "0 C; 700 stop; 800 start; 900 -; 1000 C; 1100 -", "600 audioBegin; 1550 tap"},
    {"configure while a tap waits drops the tap", "0 C; 100 -; 300 cfg", ""},
    {"stop while a tap waits drops the tap", "0 C; 100 -; 300 stop", ""},
};

} // namespace

TEST(ControlGestureWatcherTest, TimingRules)
{
    // Every case builds a fresh rig, so no gesture state or timers carry over from one case to the
    // next.
    for (const TimingCase &c : timingCases) {
        SCOPED_TRACE(c.name);
        WatcherRig rig(c.mask, c.enabled);
        // Set before start so that the very first release already gets this answer.
        rig.waitAnswer = c.waitForDoubleTap;
        rig.watcher->start();
        // The script is printed with a failure because SCOPED_TRACE only gives the case name.
        EXPECT_EQ(rig.play(QString::fromUtf8(c.script)), expectedLog(c.expected)) << c.script;
    }
}

namespace {

struct HoldCase
{
    const char *name;
    const char *script;
    const char *triggers; // "<ms> <trigger>" separated by ";"
    // An empty string means the hold is never asked for anything.
    const char *hold;     // "<ms> <what was asked of the hold>" separated by ";"
    GestureKinds enabled = GestureKinds::all();
    bool waitForDoubleTap = true;
    // When true, the fake hold refuses to take the keyboard.
    bool refuse = false;
    // What the watcher hears when it asks whether it may take the keyboard
    // (false: a password field has the focus).
    bool mayTake = true;
};

// In the common path, the hold is prepared at the press (0) and takes the keyboard at the release
// (100). It is still held when the tap comes at 550. A second press at 200 releases it before the
// rewrite, and a key or a hold reaching 600 calls it off before it was ever taken. With text off,
// or when it may not be taken, nothing is asked of it.
const HoldCase holdCases[] = {
    {"a tap is prepared at its press, takes the keyboard at its release and passes it on with the tap", "0 C; 100 -",
     "550 tap", "0 prepare; 100 take"},
    {"not waiting for a second tap: taken and passed on at the release", "0 C; 100 -; 200 C; 300 -", "100 tap",
     "0 prepare; 100 take", GestureKinds::all(), false},
    {"a second press lets go at once, before the rewrite's copy and paste", "0 C; 100 -; 200 C; 300 -",
     "300 quickRewrite", "0 prepare; 100 take; 200 release"},
    {"a held second press lets go before recording", "0 C; 100 -; 200 C; 1300 -", "800 audioBegin; 1390 audioEnd",
     "0 prepare; 100 take; 200 release"},
    {"typing right after the tap keeps it for the pill", "0 C; 100 -; 160 K; 240 K", "160 tap", "0 prepare; 100 take"},
    {"another modifier after the tap lets go", "0 C; 100 -; 150 A; 250 -", "", "0 prepare; 100 take; 150 release"},
    {"stopping while a tap waits lets go", "0 C; 100 -; 300 stop", "", "0 prepare; 100 take; 300 release"},
    {"a shortcut calls it off at its key and never takes it", "0 C; 100 K; 200 -", "", "0 prepare; 100 release"},
    {"a hold calls it off when it becomes one and never takes it", "0 C; 1000 -", "600 audioBegin; 1090 audioEnd",
     "0 prepare; 600 release"},
    {"text off: never taken", "0 C; 100 -; 200 C; 300 -", "300 quickRewrite", "", noText},
    {"refused (another program has the keyboard): the tap still comes", "0 C; 100 -", "550 tap", "0 prepare; 100 take",
     GestureKinds::all(), true, true},
    {"not to be taken (a password field): the tap comes, the keys go on", "0 C; 100 -; 160 K; 240 K", "160 tap", "",
     GestureKinds::all(), true, false, false},
    {"not to be taken: a double tap still rewrites", "0 C; 100 -; 200 C; 300 -", "300 quickRewrite", "",
     GestureKinds::all(), true, false, false},
};

} // namespace

// Virtual time: when the watcher takes the keyboard hold and when it lets go.
TEST(ControlGestureWatcherTest, KeyboardHoldLifecycle)
{
    for (const HoldCase &c : holdCases) {
        SCOPED_TRACE(c.name);
        WatcherRig rig(C, c.enabled);
        auto hold = std::make_shared<FakeKeyboardHold>();
        hold->refuse = c.refuse;
        QStringList holdLog;
        // Stamps each request with the rig's virtual time. The lambda captures holdLog and rig by
        // reference, and both live until the end of this iteration.
        hold->onEvent = [&](const QString &what) { holdLog << QStringLiteral("%1 %2").arg(rig.elapsedMs()).arg(what); };
        rig.watcher->setKeyboardHold(hold);
        // Captures the case by reference. The case lives in a namespace-scope array, so the
        // reference stays valid for the whole test.
        rig.watcher->setMayTakeKeyboard([&c] { return c.mayTake; });
        rig.waitAnswer = c.waitForDoubleTap;
        rig.watcher->start();
        EXPECT_EQ(rig.play(QString::fromUtf8(c.script)), expectedLog(c.triggers)) << c.script;
        EXPECT_EQ(holdLog, expectedLog(c.hold)) << c.script;
        // A refused take is expected to show as failed() and to change none of the triggers or
        // hold requests.
        EXPECT_EQ(hold->failed(), c.refuse);
    }
}

// The chords of a double tap's rewrite go out with the keyboard free, and so
// does the copy an ask makes while the tap's hold is kept for the pill: the
// hold lets go around it and takes the keyboard again after.
TEST(ControlGestureWatcherTest, InjectedChordsNeverGoOutWhileTheKeyboardIsHeld)
{
    WatcherRig rig;
    auto hold = std::make_shared<FakeKeyboardHold>();
    rig.watcher->setKeyboardHold(hold);
    FakeKeyEvents keys;
    // The key events share the hold, so what a post does to the hold appears in hold->log.
    keys.setHold(hold);
    rig.watcher->start();
    QStringList log;
    // Copy and paste as the rewrite sends them, on its trigger.
    auto copyAndPaste = [&] {
        test::await(keys.post(KeyChord::copy()));
        test::await(keys.post(KeyChord::paste()));
    };
    // Stops at 350, just after the quickRewrite at 300. By then the hold has taken the keyboard at
    // the first release and let go at the second press.
    rig.play(QStringLiteral("0 C; 100 -; 200 C; 300 -"), 350);
    ASSERT_EQ(hold->log, QStringList({"prepare", "take", "release"}));
    copyAndPaste();
    // One entry per posted chord: false means the keyboard was not held while it went out.
    EXPECT_EQ(keys.heldWhilePosting(), QList<bool>({false, false}));

    // A tap: the hold is the pill's; the ask's copy goes around it.
    hold->log.clear();
    // The tap's release at 1100 plus the 450 ms gap brings the tap at 1550, inside the 1600 run.
    // The hold taken at 1100 is still kept afterwards.
    rig.play(QStringLiteral("1000 C; 1100 -"), 1600);
    ASSERT_TRUE(hold->isHolding());
    test::await(keys.post(KeyChord::copy()));
    EXPECT_EQ(keys.heldWhilePosting().last(), false);
    // The copy went out between suspend and resume, and the hold kept the keyboard the whole time.
    EXPECT_EQ(hold->log, QStringList({"prepare", "take", "suspend", "resume"}));
    EXPECT_TRUE(hold->isHolding());
    EXPECT_FALSE(hold->isSuspended());
}

TEST(ControlGestureWatcherTest, WaitTestIsAskedOnlyWhenADoubleTapCouldFollow)
{
    WatcherRig rig;
    rig.watcher->start();
    rig.play(QStringLiteral("0 C; 100 -; 200 C; 300 -"));
    // The second press completes the double tap, so it is never asked about.
    EXPECT_EQ(rig.waitTestCalls, 1); // first release only

    WatcherRig off(C, noQuickRewrite);
    off.watcher->start();
    // With quick rewrite off a tap is reported at its release, so there is never a reason to ask,
    // not even across two taps.
    off.play(QStringLiteral("0 C; 100 -; 800 C; 900 -"));
    EXPECT_EQ(off.waitTestCalls, 0);
}

TEST(ControlGestureWatcherTest, TheFirstReleaseAndASecondPressAreAnnouncedBeforeTheGestureIsKnown)
{
    // Once per gesture, at its first release, whether a tap or a double tap
    // follows; never for a shortcut, a hold, or with both text gestures off.
    // A second press that may end a double tap is announced while the key
    // is down; not once the first tap was reported.
    const struct
    {
        const char *script;
        GestureKinds enabled;
        // The callbacks write into the same list before play returns. Their entries therefore
        // always come before every trigger line, so these cases check that and whether the
        // callbacks ran, not when.
        QStringList expected; // trigger log with "first" and "second" where the callbacks ran
    } cases[] = {
        {"0 C; 100 -; 200 C; 300 -", GestureKinds::all(), {"first", "second", "300 quickRewrite"}},
        {"0 C; 100 -; 200 C; 300 -", noQuickRewrite, {"first", "100 tap"}},
        {"0 C; 100 -", GestureKinds::all(), {"first", "550 tap"}},
        {"0 C; 100 -", noQuickRewrite, {"first", "100 tap"}},
        {"0 C; 100 -", noText, {"first"}},
        {"0 C; 100 K; 200 -", GestureKinds::all(), {}},
        {"0 C; 1000 -", GestureKinds::all(), {"600 audioBegin", "1090 audioEnd"}},
        {"0 C; 100 -", GestureKinds{GestureKind::audio}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        WatcherRig rig(C, c.enabled);
        QStringList log;
        rig.watcher->setOnFirstRelease([&] { log << QStringLiteral("first"); });
        rig.watcher->setOnSecondPress([&] { log << QStringLiteral("second"); });
        rig.watcher->start();
        log << rig.play(QString::fromUtf8(c.script));
        EXPECT_EQ(log, c.expected);
    }
}

TEST(ControlGestureWatcherTest, NothingBeforeStartAndMonitorsInstalledOnce)
{
    WatcherRig rig;
    // Before start, a scripted double tap produces nothing and the monitor is not installed.
    EXPECT_EQ(rig.play(QStringLiteral("0 C; 100 -; 200 C; 300 -")), QStringList());
    EXPECT_FALSE(rig.keyboard->isMonitoring());

    rig.watcher->stop(); // without start: nothing
    rig.watcher->start();
    rig.watcher->start();
    // A second start while running does not install the monitor again.
    EXPECT_EQ(rig.keyboard->startCount(), 1);
    rig.watcher->stop();
    EXPECT_FALSE(rig.keyboard->isMonitoring());
}

TEST(ControlGestureWatcherTest, ConfigureChangesMaskAndKindsFromTheNextEvent)
{
    WatcherRig rig(C, noText);
    rig.watcher->start();
    // Capslock lies outside the gesture set and is dropped from the mask, leaving Alt. Turning
    // every kind back on re-enables text taps.
    rig.watcher->configure(A | L, GestureKinds::all());
    EXPECT_EQ(rig.watcher->triggerMask(), A);
    EXPECT_TRUE(rig.keyboard->isMonitoring()); // configure neither starts nor stops
    // The Control tap is ignored now. The Alt tap released at 300 is reported at 750 (300 + 450).
    EXPECT_EQ(rig.play(QStringLiteral("0 C; 100 -; 200 A; 300 -")), QStringList{QStringLiteral("750 tap")});
}

TEST(ControlGestureWatcherTest, ReleasingTheWatcherFinishesTheStreamAndSilencesTimers)
{
    // Built without a rig so the watcher itself can be destroyed while a tap waits.
    auto clock = std::make_shared<TestClock>();
    auto monitor = std::make_unique<FakeGlobalKeyMonitor>();
    FakeGlobalKeyMonitor *keyboard = monitor.get();
    auto watcher = std::make_unique<ControlGestureWatcher>(
        C, GestureKinds::all(), seconds(0.6), seconds(0.45), seconds(0.09), seconds(0.3),
        std::make_unique<GlobalFlagsChangedSource>(std::move(monitor)), std::make_shared<TaskScheduler>(clock));
    watcher->start();
    keyboard->sendFlags(C);
    keyboard->sendFlags(0); // a tap waiting for its gap
    // Moved out before reset so the stream outlives the watcher that feeds it.
    AsyncStream<GestureTrigger> stream = std::move(watcher->triggers());
    watcher.reset();
    // Two seconds is far past the 450 ms gap, so the pending tap would have fired had its timer
    // survived.
    clock->advance(seconds(2));
    EXPECT_EQ(stream.tryNext(), std::nullopt);
    EXPECT_TRUE(stream.isFinished());
}

TEST(ControlGestureWatcherTest, GestureBindingBitsBecomeEventFlags)
{
    const struct
    {
        uint32_t bits;
        ModifierFlags flags;
    } cases[] = {
        {1, ModifierFlag::control}, {2, ModifierFlag::alt},  {4, ModifierFlag::super},
        {8, ModifierFlag::shift},   {16, ModifierFlag::function}, {1 | 2 | 32, ModifierFlag::control | ModifierFlag::alt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ControlGestureWatcher::flagsForGestureModifiers(c.bits), c.flags) << c.bits;
}
