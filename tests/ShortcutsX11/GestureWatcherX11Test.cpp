/*
 * Types real keys on an X display with xdotool and checks which gestures a control-key watcher
 * reports. TimedSource wraps the global key monitor and stamps the time of each modifier change.
 * The consume coroutine drains the watcher's trigger stream and records each trigger with its
 * delay since that stamp. SetUp must start the watcher before taking its stream and starting the
 * consumer. TearDown destroys the watcher, which ends the stream, then waits for the consumer to
 * finish before the fixture's members go away.
 */
#include "Foundation/SyntheticInputMarker.h"
#include "Platform/KeyMonitor/X11GlobalKeyMonitor.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/GlobalFlagsChangedSource.h"
#include "Shortcuts/TaskScheduler.h"
#include "XdoTool.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace solvane {
// Prints a trigger by its name in gtest failure messages.
inline void PrintTo(GestureTrigger trigger, std::ostream *os)
{
    *os << gestureTriggerName(trigger).toStdString();
}
} // namespace solvane

using namespace solvane;
using namespace std::chrono;

namespace {

// Notes when the last modifier change reached the watcher, to time triggers
// from the event that caused them.
class TimedSource final : public FlagsChangedEventSource
{
public:
    // Keeps a pointer to the fixture's timestamp, so the fixture must outlive the source.
    explicit TimedSource(steady_clock::time_point *lastFlags)
        : m_inner(std::make_unique<X11GlobalKeyMonitor>())
        , m_lastFlags(lastFlags)
    {
    }
    void startMonitoring(Flags flags, KeyDown keyDown) override
    {
        // Stamps the time before forwarding each modifier change, so a measured delay includes the
        // watcher's own work on that event.
        m_inner.startMonitoring(
            [this, flags](ModifierFlags value, double timestamp) {
                *m_lastFlags = steady_clock::now();
                flags(value, timestamp);
            },
            std::move(keyDown));
    }
    void stopMonitoring() override { m_inner.stopMonitoring(); }
    // This is not part of the overridden interface. SetUp asserts on it to report a display
    // without XInput2.
    bool isMonitoring() const { return m_inner.isMonitoring(); }

private:
    GlobalFlagsChangedSource m_inner;
    steady_clock::time_point *m_lastFlags;
};

struct Seen
{
    GestureTrigger trigger;
    // From the modifier change that led to it to the consumer resuming with it.
    microseconds sinceFlags;
};

// Runs until the stream ends, so the references passed in must stay valid until then. TearDown
// ensures this by waiting for done.
QCoro::Task<> consume(AsyncStream<GestureTrigger> &stream, std::vector<Seen> &seen, steady_clock::time_point &lastFlags,
                      bool &done)
{
    while (auto trigger = co_await stream.next())
        seen.push_back({*trigger, duration_cast<microseconds>(steady_clock::now() - lastFlags)});
    done = true;
}

class GestureWatcherX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto source = std::make_unique<TimedSource>(&lastFlags);
        TimedSource *raw = source.get();
        // The watcher runs on the system clock, so every timing these tests see is wall time.
        watcher = std::make_unique<ControlGestureWatcher>(ModifierFlag::control, GestureKinds::all(), solvane::seconds(0.6),
                                                          solvane::seconds(0.45), solvane::seconds(0.09), solvane::seconds(0.3), std::move(source),
                                                          std::make_shared<TaskScheduler>(Clock::system()));
        watcher->start();
        ASSERT_TRUE(raw->isMonitoring()) << "no XInput2 on " << qPrintable(qEnvironmentVariable("DISPLAY"));
        // The stream is taken only after start and before the consumer begins. The loop then runs
        // 100 ms before any test types.
        stream = std::move(watcher->triggers());
        consume(stream, seen, lastFlags, consumerDone);
        test::spin(100);
    }

    void TearDown() override
    {
        // Destroying the watcher ends the stream, so the consumer sets done. The wait of up to 2 s
        // keeps the coroutine's references from outliving the fixture.
        watcher.reset();
        test::waitUntil([this] { return consumerDone; }, 2000);
    }

    // Clears earlier triggers, types the keys, then runs the event loop for settleMs so late
    // triggers such as a tap can arrive. Returns the triggers alone, in arrival order.
    std::vector<GestureTrigger> triggersAfter(const QStringList &keys, int settleMs = 1000)
    {
        seen.clear();
        EXPECT_EQ(test::xdotool(keys), 0) << qPrintable(keys.join(u' '));
        test::spin(settleMs);
        std::vector<GestureTrigger> out;
        for (const Seen &s : seen)
            out.push_back(s.trigger);
        return out;
    }

    // Initialised so a trigger measured before any modifier change still has a defined start.
    steady_clock::time_point lastFlags = steady_clock::now();
    std::unique_ptr<ControlGestureWatcher> watcher;
    AsyncStream<GestureTrigger> stream;
    std::vector<Seen> seen;
    bool consumerDone = false;
};

// Splits on single spaces into xdotool arguments.
QStringList split(const char *line)
{
    return QString::fromLatin1(line).split(u' ');
}

} // namespace

TEST_F(GestureWatcherX11Test, KeySequencesFromTheDesktop)
{
    using T = GestureTrigger;
    // From the rows: a double tap gives quickRewrite and a single tap gives tap. A long hold gives
    // audioBegin, then audioEnd or audioCancel depending on how long it lasts. Any chord with
    // another key or modifier gives nothing, and toggling Caps Lock around a double tap still lets
    // it through.
    const struct
    {
        const char *keys;
        std::vector<GestureTrigger> expected;
    } cases[] = {
        {"keydown Control_L sleep 0.05 keyup Control_L sleep 0.1 keydown Control_L sleep 0.05 keyup Control_L", {T::quickRewrite}},
        {"key --delay 120 ctrl ctrl", {T::quickRewrite}}, // xdotool repeats each release
        {"key ctrl", {T::tap}},
        {"keydown Control_R sleep 1.2 keyup Control_R", {T::audioBegin, T::audioEnd}},
        {"keydown Control_L sleep 0.7 keyup Control_L", {T::audioBegin, T::audioCancel}},
        {"key ctrl+c", {}},
        {"key ctrl+Home", {}},
        {"key ctrl+alt+Home", {}},
        // A chord with Shift, whichever key goes up first: a layout switch,
        // a selection by word, a terminal's paste, closing a tab.
        {"keydown Control_L keydown Shift_L sleep 0.05 keyup Control_L keyup Shift_L", {}},
        {"keydown Control_L keydown Shift_L sleep 0.05 keyup Shift_L keyup Control_L", {}},
        {"keydown Shift_L keydown Control_L sleep 0.05 keyup Shift_L keyup Control_L", {}},
        {"keydown Control_L keydown Shift_L key Left keyup Shift_L keyup Control_L", {}},
        {"keydown Control_L keydown Shift_L key v sleep 0.05 keyup Shift_L sleep 0.05 keyup Control_L", {}},
        {"key ctrl+shift+w", {}},
        {"keydown Control_L keydown Alt_L key Home keyup Alt_L keyup Control_L", {}},
        {"key Caps_Lock sleep 0.05 key --delay 120 ctrl ctrl sleep 0.05 key Caps_Lock", {T::quickRewrite}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(triggersAfter(split(c.keys)), c.expected) << c.keys;
}

TEST_F(GestureWatcherX11Test, TapComesAfterTheDoubleTapWindowAndRewriteAtOnce)
{
    triggersAfter(split("key ctrl"));
    ASSERT_EQ(seen.size(), 1u);
    // A single tap must not be reported until at least 440 ms after its release.
    EXPECT_GE(seen[0].sinceFlags, milliseconds(440));

    std::vector<microseconds> latencies;
    // Ten double taps give the median and maximum latency from second release to consumer, which
    // are printed and recorded as a test property.
    for (int i = 0; i < 10; ++i) {
        triggersAfter(split("key --delay 120 ctrl ctrl"), 600);
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_EQ(seen[0].trigger, GestureTrigger::quickRewrite);
        latencies.push_back(seen[0].sinceFlags);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("[ latency  ] second release -> quickRewrite at the consumer: median %lld us, max %lld us (%zu runs)\n",
                static_cast<long long>(latencies[latencies.size() / 2].count()),
                static_cast<long long>(latencies.back().count()), latencies.size());
    RecordProperty("quickRewriteLatencyMedianUs", int(latencies[latencies.size() / 2].count()));
}

TEST_F(GestureWatcherX11Test, OurOwnInjectedKeysAreNotGestures)
{
    {
        // Keys typed inside the marker scope count as the program's own, so no trigger may follow
        // even a second later. The 50 ms spin lets their events arrive while the scope is still
        // open.
        SyntheticInputMarker::Scope injecting;
        EXPECT_EQ(test::xdotool(split("key --delay 120 ctrl ctrl")), 0);
        test::spin(50);
    }
    seen.clear();
    test::spin(1000);
    EXPECT_TRUE(seen.empty());
    // The user's keys right after are seen again.
    EXPECT_EQ(triggersAfter(split("key --delay 120 ctrl ctrl")), std::vector{GestureTrigger::quickRewrite});
}
