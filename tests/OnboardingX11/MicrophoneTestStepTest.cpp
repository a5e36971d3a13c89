// The microphone test against the headless session's sound server: the real
// capture and device list, a virtual microphone spoken into.

#include "Foundation/InMemoryUserDefaults.h"
#include "Onboarding/AudioInputPickerModel.h"
#include "Onboarding/CaptureAudioLevelSource.h"
#include "Onboarding/FakeProfileSyncService.h"
#include "Onboarding/MicLevelMeter.h"
#include "Onboarding/OnboardingControls.h"
#include "Onboarding/OnboardingSteps.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Onboarding/ScriptedPermissionChecker.h"
#include "DesignSystem/PrimaryButton.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Platform/Audio/PulseAudioDevices.h"
#include "Platform/Audio/QtAudioCapture.h"
#include "RunWhileServing.h"
#include "TestSupport.h"

#include <QLabel>
#include <QProcess>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::waitUntil;

namespace {

// The device the script adds. The test matches it against each option's UID, not against the label
// shown to the user.
const QString micName = QStringLiteral("solvane_virtual_mic");

// SOLVANE_SOURCE_DIR is a string-literal macro joined to the path at compile time.
QString script()
{
    return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone");
}

// Runs the script with a 20-second limit and returns only its exit code.
int run(const QStringList &arguments)
{
    return solvane::test::runWhileServing(script(), arguments, 20000).exitCode;
}

// The process keeps one capture object for its life.
std::shared_ptr<QtAudioCapture> sharedCapture()
{
    // Created once and never deleted, so every test shares this capture and it is never destroyed
    // when the process exits.
    static auto *capture = new std::shared_ptr<QtAudioCapture>(std::make_shared<QtAudioCapture>());
    return *capture;
}

// Each test gets a freshly added virtual microphone. Setup fails the test if adding it exits
// nonzero, while the result of removing it afterwards is ignored.
class MicrophoneTestStepTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(run({QStringLiteral("add")}), 0); }
    void TearDown() override { run({QStringLiteral("remove")}); }
};

TEST_F(MicrophoneTestStepTest, SpeakingIntoTheChosenMicrophoneMovesTheMeterAndLetsTheUserGoOn)
{
    auto devices = std::make_shared<PulseAudioDevices>();
    // The sound server may list the new device only after a delay, so the test polls for its ID.
    ASSERT_TRUE(waitUntil([&] { return devices->deviceID(micName).has_value(); }));
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    const auto clock = Clock::system();
    auto store = std::make_shared<PermissionStatusStore>(std::make_shared<ScriptedPermissionChecker>(), clock);
    OnboardingViewModel vm(store, std::make_shared<FakeProfileSyncService>(), defaults, {});
    MicLevelMeter *meter = nullptr;
    auto picker = std::make_unique<AudioInputPickerModel>(
        devices,
        std::make_unique<MicLevelMeter>(std::make_shared<CaptureAudioLevelSource>(sharedCapture()),
                                        std::vector<Duration>{seconds(0.9), seconds(1.4)}, clock),
        AudioInputPreferences(defaults), clock);
    // Taken before the picker is moved into the step view, which then owns both.
    meter = picker->meter();
    MicTestStepView step(&vm, std::move(picker));
    step.resize(900, 700);
    step.show();
    // The device list fills in asynchronously, so the test waits for at least two options before
    // searching for the virtual microphone.
    ASSERT_TRUE(waitUntil([&] { return step.picker()->options().size() >= 2; }));

    // The device is listed under its description and chosen by its UID.
    QString label;
    for (const QString &option : step.picker()->options())
        if (step.picker()->uid(option) == micName)
            label = option;
    ASSERT_FALSE(label.isEmpty());
    step.microphoneField()->choose(label);
    EXPECT_EQ(AudioInputPreferences(defaults).selectedInputUID(), micName);

    // Its faint noise floor alone is no signal: a second and a half of it
    // heard (one level per 64 ms).
    int levels = 0;
    QObject counting;
    QObject::connect(meter, &MicLevelMeter::changed, &counting, [&] { ++levels; });
    // Waits for 24 levels; at 64 ms each, 24 × 64 = 1536 ms, the second and a half the comment
    // above describes.
    ASSERT_TRUE(waitUntil([&] { return levels >= 24; }, 10000)) << levels << " levels";
    EXPECT_FALSE(meter->detectedSignal());
    EXPECT_FALSE(step.continueButton()->isEnabled());

    QProcess speaker;
    speaker.start(script(), {QStringLiteral("say"), QStringLiteral("Testing my microphone, one two three.")});
    float loudest = 0;
    // Polls the meter until the spoken phrase ends and keeps the loudest level seen. The wait's
    // own result is ignored, and the checks after it decide the outcome.
    waitUntil(
        [&] {
            loudest = std::max(loudest, meter->level());
            return speaker.state() == QProcess::NotRunning;
        },
        20000);
    EXPECT_TRUE(meter->detectedSignal());
    EXPECT_GT(loudest, 0.06f); // the waveform moved
    EXPECT_TRUE(step.continueButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !step.hint()->isVisible(); }, 2000)); // the note faded out

    step.hide(); // leaving the step stops the capture
    EXPECT_TRUE(waitUntil([&] { return !step.picker()->isAutoRefreshing(); }, 3000));
}

} // namespace
