/*
 * Tests the microphone meter's smoothing, signal latch and restart watchdog, the wave history and
 * its sampler, the capture-backed level source and the input picker model. Timed steps run on a
 * TestClock, so advancing it fires the meter's restart checks and the picker's refresh loop at
 * once. deliver() fences after each level so the meter's queued handling has run before it is
 * read. The fake level source records each start with its device and counts stops, which is how
 * restarts and fallbacks are observed. The picker fixture wires devices, a meter without delays
 * and stored preferences into one model.
 */
#include "Onboarding/MicLevelMeter.h"

#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/RecordingLogSink.h"
#include "Fence.h"
#include "Foundation/TestClock.h"
#include "Onboarding/AudioInputPickerModel.h"
#include "Onboarding/AudioWavePill.h"
#include "Onboarding/CaptureAudioLevelSource.h"
#include "Onboarding/FakeAudioLevelSource.h"
#include "Platform/Audio/FakeAudioCapture.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "RunTask.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::waitUntil;

namespace {

// Builds the device id the fakes use for a uid, with an "id-" prefix, so expected starts can be
// written against the uid alone.
AudioDeviceID id(const QString &uid)
{
    return AudioDeviceID{("id-" + uid).toUtf8()};
}

class MicLevelMeterTest : public ::testing::Test
{
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<FakeAudioLevelSource> source = std::make_shared<FakeAudioLevelSource>();
    // Two restart delays: the first check comes 0.9 s after start and each later one 1.4 s after
    // the last, the second delay being reused once the list runs out, as the watchdog test traces.
    MicLevelMeter meter{source, {seconds(0.9), seconds(1.4)}, clock};

    void deliver(float level)
    {
        // Fails the test if the fake source refuses the level; the fence then lets the meter's
        // queued handling run so level() and detectedSignal() read the new value.
        ASSERT_TRUE(source->deliver(level));
        test::fence();
    }
};

TEST_F(MicLevelMeterTest, LevelsAreClampedSmoothedAndTheSignalLatchesAboveTheThreshold)
{
    meter.start(std::nullopt);
    // Each value is 0.4 times the new sample plus 0.6 times the previous level, starting from 0:
    // 0.4, then 0.4 + 0.6 × 0.4 = 0.64, then 0.784, then 0.8704.
    const float expected[] = {0.4f, 0.64f, 0.784f, 0.8704f};
    for (float e : expected) {
        deliver(1.0f);
        EXPECT_NEAR(meter.level(), e, 1e-5);
    }

    // An empty delay list gives a meter without a watchdog, and it starts at level 0 whatever the
    // first meter has reached.
    MicLevelMeter quiet(source, {}, clock);
    quiet.start(std::nullopt);
    // A negative value and NaN both count as 0, and 0.06 is not yet a signal, so the level after
    // all three is just 0.4 × 0.06 = 0.024.
    for (float odd : {-1.0f, std::nanf(""), 0.06f}) {
        deliver(odd);
        EXPECT_FALSE(quiet.detectedSignal()) << odd;
    }
    EXPECT_NEAR(quiet.level(), 0.4f * 0.06f, 1e-6);
    deliver(5.0f); // counts as 1
    // 0.4 × 1 + 0.6 × 0.024 = 0.4144.
    EXPECT_NEAR(quiet.level(), 0.4f + 0.6f * 0.024f, 1e-5);

    MicLevelMeter latch(source, {}, clock);
    latch.start(std::nullopt);
    // 0.0601 sets the signal although the smoothed level is only about 0.024, so the threshold is
    // checked against the clamped sample, not the smoothed level.
    deliver(0.0601f);
    EXPECT_TRUE(latch.detectedSignal());
    // Once set, the signal stays set through later silence.
    deliver(0.0f);
    EXPECT_TRUE(latch.detectedSignal());
}

TEST_F(MicLevelMeterTest, ADeadChosenDeviceIsRestartedTwiceThenMovedToTheDefaultInput)
{
    // A meter on a chosen device that never delivers restarts on it after 0.9 s, again after
    // another 1.4 s, and after a third 1.4 s moves to the default input (nullopt); each of those
    // three starts follows a stop.
    meter.start(id("desk"));
    ASSERT_EQ(source->starts.size(), 1u);
    clock->advance(seconds(0.9));
    ASSERT_EQ(source->starts.size(), 2u);
    EXPECT_EQ(source->starts[1], id("desk"));
    clock->advance(seconds(1.4));
    ASSERT_EQ(source->starts.size(), 3u);
    EXPECT_EQ(source->starts[2], id("desk"));
    clock->advance(seconds(1.4));
    ASSERT_EQ(source->starts.size(), 4u);
    EXPECT_EQ(source->starts[3], std::nullopt);
    EXPECT_EQ(source->stops, 3);
    // After the move to the default the watchdog is over: 30 more seconds bring no start.
    clock->advance(seconds(30));
    EXPECT_EQ(source->starts.size(), 4u);
    EXPECT_FALSE(meter.isWatching());

    // On the default input: two restarts, then left alone.
    meter.restart(std::nullopt);
    // Seven starts: the four before, the one restart makes itself and two watchdog restarts.
    clock->advance(seconds(30));
    EXPECT_EQ(source->starts.size(), 4u + 1 + 2);
}

TEST_F(MicLevelMeterTest, ALiveSourceEndsTheWatchdogAndStopOrNoDelaysMeanNoChecks)
{
    meter.start(id("desk"));
    deliver(0.0f); // silent but alive
    // One delivered level, even 0, ends the checks: no restart in 30 s.
    clock->advance(seconds(30));
    EXPECT_EQ(source->starts.size(), 1u);

    meter.restart(id("desk"));
    // stop() cancels the pending check of the restarted meter, so only restart's own start is
    // counted.
    meter.stop();
    clock->advance(seconds(30));
    EXPECT_EQ(source->starts.size(), 2u);

    MicLevelMeter unwatched(source, {}, clock);
    unwatched.start(id("desk"));
    // Without delays there is no watchdog to arm, even right after start.
    EXPECT_FALSE(unwatched.isWatching());
    clock->advance(seconds(30));
    EXPECT_EQ(source->starts.size(), 3u);
}

TEST(WaveHistoryTest, BarsFollowThePowerCurveAndMapToHeights)
{
    // Keeps at most three samples, the newest last.
    WaveHistory history(3);
    // 0.01 maps to 0, 0.5 to about 0.683 and 2 is held at 1.
    history.append(0.01);
    history.append(0.5);
    history.append(2);
    ASSERT_EQ(history.samples.size(), 3u);
    EXPECT_EQ(history.samples[0], 0);
    EXPECT_NEAR(history.samples[1], 0.683, 1e-3);
    EXPECT_EQ(history.samples[2], 1);
    // NaN is stored as 0 in the newest slot.
    history.append(std::nan(""));
    EXPECT_EQ(history.samples[2], 0);
    // A new history is already full of zeros, so two bars of the 2.5 minimum come back; a sample
    // of 1 reaches the 30 maximum.
    const auto heights = WaveHistory(2).barHeights(2.5, 30);
    EXPECT_EQ(heights, std::vector<double>({2.5, 2.5}));
    history.append(1);
    EXPECT_EQ(history.barHeights(2.5, 30).back(), 30);
    // Capacity is held at 1 or more, for 0 and for negatives alike.
    EXPECT_EQ(WaveHistory(0).samples.size(), 1u);
    EXPECT_EQ(WaveHistory(-4).capacity, 1);

    AudioWaveSampler sampler(41);
    sampler.start(0.05);
    sampler.setLatestLevel(0.5);
    sampler.start(1.0); // keeps the running timer
    // The sampler copies the latest level on its own timer; with the 0.05 s interval kept, a
    // positive sample shows up well inside the 1000 wait.
    ASSERT_TRUE(waitUntil([&] { return sampler.history().samples.back() > 0; }, 1000));
    sampler.stop();
    EXPECT_FALSE(sampler.isRunning());
}

// Capture-backed level source ------------------------------------------------

TEST(CaptureAudioLevelSourceTest, OneLevelPerBufferAndASecondStartIsIgnored)
{
    auto capture = std::make_shared<FakeAudioCapture>();
    CaptureAudioLevelSource source(capture);
    std::vector<float> levels;
    source.start(std::nullopt, [&](float level) { levels.push_back(level); });
    // A second start while one is running is ignored: the capture is started once and the second
    // handler never runs.
    source.start(std::nullopt, [&](float) { ADD_FAILURE() << "second handler"; });
    ASSERT_TRUE(test::runWithin(source.settled()));
    EXPECT_EQ(capture->startCalls(), 1);
    EXPECT_TRUE(source.isRunning());

    capture->pushTone(3277, 1000); // RMS 0.1 → 0.6, but not a whole buffer yet
    EXPECT_TRUE(levels.empty());
    // Together with the earlier 1000 frames this completes two buffers' worth, so two levels
    // arrive at once.
    capture->pushTone(3277, 1048);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0], 0.6, 1e-3);
    capture->pushTone(16384, 1024); // RMS 0.5 → clamped
    EXPECT_EQ(levels.back(), 1.0f);
    // An empty buffer yields 0 rather than dividing by zero.
    EXPECT_EQ(CaptureAudioLevelSource::rms(nullptr, 0), 0.0f);

    source.stop();
    ASSERT_TRUE(test::runWithin(source.settled()));
    EXPECT_EQ(capture->stopCalls(), 1);
    EXPECT_FALSE(source.isRunning());
    // A second stop on a stopped source does not reach the capture again.
    source.stop();
    ASSERT_TRUE(test::runWithin(source.settled()));
    EXPECT_EQ(capture->stopCalls(), 1);
}

TEST(CaptureAudioLevelSourceTest, AnUnusableDeviceFallsBackToTheDefaultInputWithTwoErrorLines)
{
    auto sink = std::make_shared<RecordingLogSink>();
    // The log goes to a recording sink while the source starts and is put back before the checks.
    auto previous = Log::setSink(sink);
    auto capture = std::make_shared<FakeAudioCapture>();
    // The fake capture rejects the chosen device with this message, and the source still ends up
    // running.
    capture->setFallback(QStringLiteral("no such source"));
    CaptureAudioLevelSource source(capture);
    source.start(id("gone"), [](float) {});
    ASSERT_TRUE(test::runWithin(source.settled()));
    Log::setSink(previous);
    EXPECT_TRUE(source.isRunning());
    QStringList errors;
    for (const LogRecord &record : sink->records()) {
        if (record.level == LogLevel::Error && record.category == "mic")
            errors << record.message;
    }
    // Exactly two error lines in the mic category: the capture's own message, then the fallback
    // notice.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains("no such source"));
    EXPECT_TRUE(errors[1].endsWith("unusable — falling back to the system default input"));
}

// Picker ---------------------------------------------------------------------

class AudioInputPickerModelTest : public ::testing::Test
{
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    std::shared_ptr<FakeAudioLevelSource> source = std::make_shared<FakeAudioLevelSource>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Preferences keep the chosen input in the in-memory defaults, which the tests read back.
    AudioInputPreferences preferences{defaults};
    // The meter has no delays, so no watchdog restart adds to the starts the tests count.
    AudioInputPickerModel picker{devices,
                                 std::make_unique<MicLevelMeter>(source, std::vector<Duration>{}, clock),
                                 preferences, clock};
};

TEST_F(AudioInputPickerModelTest, LabelsAreUniqueAndEachNamesItsOwnDevice)
{
    picker.refresh();
    // With no device only the default entry is offered.
    EXPECT_EQ(picker.options(), QStringList({"Default microphone"}));

    // Labels follow plugging order: repeated names get (2), (3), (4), and c, whose own name "Desk
    // Mic (2)" is already taken by b, gets the next free number instead.
    for (const auto &[uid, name] : std::vector<std::pair<QString, QString>>{
             {"a", "Desk Mic"}, {"b", "Desk Mic"}, {"c", "Desk Mic (2)"}, {"d", "Desk Mic"}, {"e", "Headset"},
             {"f", "Desk %1 Mic"}, {"g", "Desk %1 Mic"}})
        devices->plug(FakeAudioDevices::device(uid, name));
    picker.refresh();
    EXPECT_EQ(picker.options(), QStringList({"Default microphone", "Desk Mic", "Desk Mic (2)", "Desk Mic (3)",
                                             "Desk Mic (4)", "Headset", "Desk %1 Mic", "Desk %1 Mic (2)"}));
    EXPECT_EQ(picker.uid("Desk %1 Mic (2)"), "g") << "a per cent sign in a name is shown as written";
    EXPECT_EQ(picker.uid("Desk Mic (2)"), "b");
    EXPECT_EQ(picker.uid("Desk Mic (3)"), "c");
    EXPECT_EQ(picker.uid("Desk Mic (4)"), "d");

    // Selecting a label stores the device's uid and restarts the meter on its id.
    picker.select(QStringLiteral("Desk Mic (3)"));
    EXPECT_EQ(preferences.selectedInputUID(), "c");
    EXPECT_EQ(source->starts.back(), id("c"));
}

TEST_F(AudioInputPickerModelTest, TheStoredChoiceIsRestoredAndSurvivesUnplugging)
{
    devices->plug(FakeAudioDevices::device("a", "Desk Mic"));
    devices->plug(FakeAudioDevices::device("h", "Headset"));
    // No stored choice, the default marker and a uid that matches no device all show the default
    // entry.
    for (const std::optional<QString> &stored :
         {std::optional<QString>(), std::optional<QString>("__system_default__"), std::optional<QString>("zz")}) {
        preferences.setSelectedInputUID(stored);
        picker.refresh();
        EXPECT_EQ(picker.selectionName(), "Default microphone");
    }
    preferences.setSelectedInputUID(QStringLiteral("h"));
    picker.refresh();
    EXPECT_EQ(picker.selectionName(), "Headset");
    picker.start();
    EXPECT_EQ(source->starts.back(), id("h"));

    // An unplugged choice shows the default but keeps the stored uid and does not restart the
    // meter; plugging it back restores the label.
    devices->unplug(QStringLiteral("h"));
    picker.refresh();
    EXPECT_EQ(picker.selectionName(), "Default microphone");
    EXPECT_EQ(preferences.selectedInputUID(), "h");
    EXPECT_EQ(source->starts.size(), 1u); // the meter stays where it was
    devices->plug(FakeAudioDevices::device("h", "Headset"));
    picker.refresh();
    EXPECT_EQ(picker.selectionName(), "Headset");
}

TEST_F(AudioInputPickerModelTest, ChoosingTheDefaultOrAnUnknownNameStoresTheDefaultAndRestartsOnIt)
{
    devices->plug(FakeAudioDevices::device("a", "Desk Mic"));
    picker.refresh();
    // Each pass first selects the device, so every pass moves from a device to the default.
    for (const QString &name : {QStringLiteral("Default microphone"), QStringLiteral("Nowhere")}) {
        picker.select(QStringLiteral("Desk Mic"));
        const int stops = source->stops;
        picker.select(name);
        // The default marker is stored, and the meter is stopped once and started without a
        // device.
        EXPECT_EQ(preferences.selectedInputUID(), "__system_default__");
        EXPECT_EQ(source->starts.back(), std::nullopt);
        EXPECT_EQ(source->stops, stops + 1);
    }
}

TEST_F(AudioInputPickerModelTest, AutoRefreshRunsOneLoopUntilStopped)
{
    picker.stopAutoRefresh(); // nothing running: nothing happens
    picker.startAutoRefresh(1.5);
    // A second start while the loop runs adds no second loop: one refresh per 1.5 s is counted,
    // not two.
    picker.startAutoRefresh(1.5);
    int refreshes = 0;
    // Connected after both starts, so only timed refreshes are counted.
    QObject::connect(&picker, &AudioInputPickerModel::changed, [&] { ++refreshes; });
    devices->plug(FakeAudioDevices::device("a", "Desk Mic"));
    clock->advance(seconds(1.4));
    EXPECT_EQ(refreshes, 0);
    clock->advance(seconds(0.1));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(picker.options().size(), 2);
    // changed is emitted on this refresh too, although no device came or went.
    clock->advance(seconds(1.5));
    EXPECT_EQ(refreshes, 2);
    picker.stopAutoRefresh();
    clock->advance(seconds(10));
    EXPECT_EQ(refreshes, 2);
    // Stopping also cancels the loop's pending sleep on the test clock.
    EXPECT_EQ(clock->pendingSleeps(), 0);
}

} // namespace
