/*
 * Drives the onboarding root view step by step in a real shown window, with fakes for permissions,
 * profile sync, audio devices and desktop effects. go() loads a step in the view model and fences,
 * so the step's view and anything it queued are in place before currentStepView() is read.
 * Entering the microphone step asks the picker factory for a new picker, each with its own fake
 * level source kept in sources, so levels reach the current step through sources.back(). Keyboard
 * reach, focus rings and contrast are checked in light and dark palettes, and renders are saved.
 */
#include "Onboarding/OnboardingSteps.h"

#include "DesignSystem/BackButton.h"
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/HowToUseVideo.h"
#include "DesignSystem/PillFieldBase.h"
#include "DesignSystem/PrimaryButton.h"
#include "DesignSystem/RoomyWindowChrome.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/TestClock.h"
#include "Onboarding/AudioInputPickerModel.h"
#include "Onboarding/AudioWavePill.h"
#include "Onboarding/FakeAudioLevelSource.h"
#include "Onboarding/FakeProfileSyncService.h"
#include "Onboarding/MicLevelMeter.h"
#include "Onboarding/OnboardingControls.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Onboarding/ScriptedPermissionChecker.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Platform/DesktopEffects/FakeWindowOcclusion.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "RunTask.h"
#include "Contrast.h"
#include "Fence.h"
#include "RenderCheck.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::waitUntil;

namespace {

class OnboardingStepsTest : public ::testing::Test
{
protected:
    // Shared by the permission store and every picker and meter the factory makes, so advancing it
    // drives refreshes and the microphone step's silence wait.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<ScriptedPermissionChecker> checker = std::make_shared<ScriptedPermissionChecker>();
    std::shared_ptr<PermissionStatusStore> store = std::make_shared<PermissionStatusStore>(checker, clock);
    std::shared_ptr<FakeProfileSyncService> sync = std::make_shared<FakeProfileSyncService>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    // One entry per picker built, in order; the last belongs to the microphone step on screen.
    std::vector<std::shared_ptr<FakeAudioLevelSource>> sources;
    OnboardingViewModel vm{store, sync, defaults, {}};
    int finishes = 0;
    FakeCompositorStatus compositor{false};
    FakeMotionPreference motion;
    FakeWindowOcclusion occlusion;
    QWidget window;
    // Reparented to window when the layout takes it in SetUp.
    OnboardingRootView *root = nullptr;

    void SetUp() override
    {
        // One microphone is plugged so the mic step has a device to list; tests that need none
        // unplug it.
        devices->plug(FakeAudioDevices::device("desk", "Desk Mic"));
        vm.setUserID(QStringLiteral("u1"));
        // Loaded before the view is built, so the view opens on the profile step.
        ASSERT_TRUE(test::runWithin(vm.load(OnboardingStep::profile)));
        RoomyWindowChrome::apply(&window, compositor);
        // The finish callback counts completed onboardings, and the view calls makePicker()'s
        // factory each time the microphone step is entered.
        root = new OnboardingRootView(vm_ptr(), WindowEffects{&compositor, &motion, &occlusion}, makePicker(), [this] { ++finishes; }, [] {});
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(root);
        // The body is sized to 900 by 700 before show, so grabs are taken at that size.
        RoomyWindowChrome::resizeBody(&window, QSize(900, 700), true);
        window.show();
    }

    OnboardingViewModel *vm_ptr() { return &vm; }

    OnboardingWindowController::PickerFactory makePicker()
    {
        // Each call makes a fresh source and a meter without watchdog delays; the preferences read
        // the shared defaults, so a stored choice is seen by later pickers.
        return [this] {
            auto source = std::make_shared<FakeAudioLevelSource>();
            sources.push_back(source);
            return std::make_unique<AudioInputPickerModel>(
                devices, std::make_unique<MicLevelMeter>(source, std::vector<Duration>{}, clock),
                AudioInputPreferences(defaults), clock);
        };
    }

    void go(OnboardingStep step)
    {
        // The load is awaited before the fence, so the step change has happened.
        ASSERT_TRUE(test::runWithin(vm.load(step)));
        fence();
    }
    // Every call the steps queued has run, and every call those queued.
    void fence() { test::fence(); }

    template<typename T>
    T *view() const
    {
        // Null when the step on screen is of another type.
        return qobject_cast<T *>(root->currentStepView());
    }
    QAbstractButton *button(const QString &name) const
    {
        // Returns the first visible button with that accessible name, passing over hidden ones so
        // a step's unused buttons are never clicked.
        for (auto *b : root->currentStepView()->findChildren<QAbstractButton *>())
            if (b->accessibleName() == name && b->isVisible())
                return b;
        return nullptr;
    }
};

TEST_F(OnboardingStepsTest, ProfileNeedsANameAndLanguagesAreChosenFromTheList)
{
    // Role, company and both languages are filled, so the name alone holds Next back.
    auto *profile = view<ProfileStepView>();
    ASSERT_TRUE(profile);
    vm.setRole(QStringLiteral("Engineer"));
    vm.setCompany(QStringLiteral("Acme"));
    vm.setNativeLanguage(QStringLiteral("French"));
    vm.setCommunicationLanguage(QStringLiteral("German"));
    EXPECT_FALSE(profile->nextButton()->isEnabled());
    // Keys go to the inner line edit, which writes each change into the model.
    profile->nameField()->findChild<QLineEdit *>()->setFocus();
    QTest::keyClicks(profile->nameField()->findChild<QLineEdit *>(), QStringLiteral("A"));
    EXPECT_EQ(vm.name(), "A");
    EXPECT_TRUE(profile->nextButton()->isEnabled());

    vm.setNativeLanguage(QString());
    EXPECT_EQ(profile->nativeLanguageField()->selection(), std::nullopt); // the placeholder shows
    profile->nativeLanguageField()->open();
    ASSERT_TRUE(profile->nativeLanguageField()->isOpen());
    // The language list has eight entries; choosing one closes it and writes the model.
    EXPECT_EQ(profile->nativeLanguageField()->options().size(), 8);
    profile->nativeLanguageField()->choose(QStringLiteral("Japanese"));
    EXPECT_FALSE(profile->nativeLanguageField()->isOpen());
    EXPECT_EQ(vm.nativeLanguage(), "Japanese");
}

TEST_F(OnboardingStepsTest, SkipOnTheStyleStepAdvancesAndSavesTheEmptyStyle)
{
    go(OnboardingStep::writingPrefs);
    auto *style = view<WritingPrefsStepView>();
    ASSERT_TRUE(style);
    // Tone chips are in row 0.
    style->row(0)->chip(QStringLiteral("Friendly"))->click();
    EXPECT_EQ(vm.tone(), "Friendly");
    style->row(0)->chip(QStringLiteral("Friendly"))->click();
    EXPECT_EQ(vm.tone(), "Friendly"); // never deselected
    // Tone is cleared so the saved style can be compared with a default StylePreferences.
    vm.setTone(std::nullopt);
    button(QStringLiteral("Skip"))->click();
    fence();
    EXPECT_EQ(vm.currentStep(), OnboardingStep::permissions);
    // The save completes asynchronously, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return !sync->savedStyles.empty(); }));
    EXPECT_EQ(sync->savedStyles.back(), StylePreferences{});
}

TEST_F(OnboardingStepsTest, TheSpeechRowSaysWhereThisCopySendsSpeech)
{
    // Dictation goes to the backend unless on-device dictation is switched on.
    const auto speechRowSays = [&](const QString &text) {
        // Reads the labels of the third row, the speech row; false if the permissions step is not
        // on screen.
        auto *permissions = view<PermissionsStepView>();
        if (!permissions)
            return false;
        for (auto *label : permissions->row(2)->findChildren<QLabel *>())
            if (label->text() == text)
                return true;
        return false;
    };
    go(OnboardingStep::permissions);
    EXPECT_TRUE(speechRowSays(PermissionsStepView::speechSentText));
    EXPECT_FALSE(PermissionsStepView::speechSentText.contains("on your computer"));

    // The setting is stored, then the step is left and entered again so the row is built after the
    // change.
    defaults->setBool(AudioInputPreferences::onDeviceDictationKey, true);
    go(OnboardingStep::writingPrefs);
    go(OnboardingStep::permissions);
    EXPECT_TRUE(speechRowSays(PermissionsStepView::speechOnDeviceText));
}

TEST_F(OnboardingStepsTest, ThePermissionStepRefreshesWhileShownAndNextWaitsForAllFour)
{
    // Only accessibility is missing and a request grants it, so one click is enough to enable
    // Next.
    checker->answers[Permission::accessibility] = PermissionStatus::denied;
    checker->grantOnRequest = true;
    store->refresh();
    go(OnboardingStep::permissions);
    auto *permissions = view<PermissionsStepView>();
    ASSERT_TRUE(permissions);
    // The store refreshes on its own while the step is shown; leaving the step stops that.
    EXPECT_TRUE(store->isAutoRefreshing());
    EXPECT_FALSE(permissions->nextButton()->isEnabled());
    // Row 0 is accessibility; row 3 has no scripted answer and shows as granted.
    EXPECT_FALSE(permissions->row(0)->isGranted());
    EXPECT_TRUE(permissions->row(3)->isGranted());
    permissions->row(0)->allowButton()->click();
    // The grant is seen only after the store refreshes, so Next is waited for; exactly one
    // request, for accessibility, is made.
    ASSERT_TRUE(waitUntil([&] { return permissions->nextButton()->isEnabled(); }));
    EXPECT_TRUE(permissions->row(0)->isGranted());
    EXPECT_EQ(checker->requests, std::vector<Permission>{Permission::accessibility});
    vm.back();
    fence();
    EXPECT_FALSE(store->isAutoRefreshing());
}

TEST_F(OnboardingStepsTest, TheMicrophoneStepWaitsForASignalAndStartsOverOnReturn)
{
    go(OnboardingStep::micTest);
    auto *mic = view<MicTestStepView>();
    ASSERT_TRUE(mic);
    // Entering the step built one picker and started its source.
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_TRUE(sources[0]->running);
    EXPECT_TRUE(mic->picker()->isAutoRefreshing());
    EXPECT_EQ(mic->microphoneField()->options(), QStringList({"Default microphone", "Desk Mic"}));
    EXPECT_FALSE(mic->continueButton()->isEnabled());
    EXPECT_TRUE(mic->hint()->isVisible());

    // A level of 0.5 enables Continue; the hint fades rather than vanishing, hence the longer
    // wait.
    sources[0]->deliver(0.5f);
    ASSERT_TRUE(waitUntil([&] { return mic->continueButton()->isEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return !mic->hint()->isVisible(); }, 2000)); // faded out

    // Choosing a device restarts the same source on that device's id.
    mic->microphoneField()->choose(QStringLiteral("Desk Mic"));
    EXPECT_EQ(sources[0]->starts.back(), (AudioDeviceID{"id-desk"}));

    // Going back stops the source; coming forward builds a second picker with its own source, and
    // the step starts again with Continue off and the hint shown.
    vm.back();
    fence();
    EXPECT_FALSE(sources[0]->running);
    vm.advance();
    fence();
    mic = view<MicTestStepView>();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_FALSE(mic->continueButton()->isEnabled());
    EXPECT_TRUE(mic->hint()->isVisible());
}

TEST_F(OnboardingStepsTest, ASilentMicrophoneLetsTheUserGoOnOnceTheTestHasListened)
{
    // A muted or broken microphone gives only silence: after the test has
    // listened a while the user may go on, told that dictation may not work.
    go(OnboardingStep::micTest);
    auto *mic = view<MicTestStepView>();
    ASSERT_TRUE(mic);
    // One second short of the grace period Continue stays off and the hint says no signal was
    // detected.
    clock->advance(seconds(MicTestStepView::silenceGraceSeconds - 1));
    fence();
    EXPECT_FALSE(mic->continueButton()->isEnabled());
    EXPECT_EQ(mic->hint()->text(), MicTestStepView::notDetectedText);

    // Leaving the step and coming back starts the wait over.
    vm.back();
    fence();
    vm.advance();
    fence();
    mic = view<MicTestStepView>();
    // The wait counts from the new entry: grace minus one second still keeps Continue off, the
    // last second enables it and the hint switches to the silent text.
    clock->advance(seconds(MicTestStepView::silenceGraceSeconds - 1));
    fence();
    EXPECT_FALSE(mic->continueButton()->isEnabled());
    clock->advance(seconds(1));
    fence();
    EXPECT_TRUE(mic->continueButton()->isEnabled());
    EXPECT_TRUE(mic->hint()->isVisible());
    EXPECT_EQ(mic->hint()->text(), MicTestStepView::silentText);

    // The waves stay the sign that it works: a signal still clears the line.
    sources.back()->deliver(0.5f);
    ASSERT_TRUE(waitUntil([&] { return !mic->hint()->isVisible(); }, 2000));
    EXPECT_TRUE(mic->continueButton()->isEnabled());
    // Continue leads to explore.
    mic->continueButton()->click();
    fence();
    EXPECT_EQ(vm.currentStep(), OnboardingStep::explore);
}

TEST_F(OnboardingStepsTest, WithoutAnyMicrophoneTheStepSaysSoAndLetsTheUserGoOn)
{
    // With the only device gone the step does not wait for a signal: Continue is on at once and
    // the hint is shown.
    devices->unplug(QStringLiteral("desk"));
    go(OnboardingStep::micTest);
    auto *mic = view<MicTestStepView>();
    ASSERT_TRUE(mic);
    EXPECT_TRUE(mic->hint()->isVisible());
    EXPECT_TRUE(mic->continueButton()->isEnabled());
}

TEST_F(OnboardingStepsTest, WithoutAnyMicrophoneOnboardingRunsToItsEnd)
{
    // No input device: the microphone has nothing to allow, which holds
    // nothing up.
    devices->unplug(QStringLiteral("desk"));
    // Restricted with no device plugged counts as nothing to allow.
    checker->answers[Permission::microphone] = PermissionStatus::restricted;
    store->refresh();
    vm.setName(QStringLiteral("Ada"));
    go(OnboardingStep::permissions);
    auto *permissions = view<PermissionsStepView>();
    ASSERT_TRUE(permissions);
    // Row 1 is the microphone; its Allow is hidden and a note says why.
    PermissionRow *microphone = permissions->row(1);
    EXPECT_FALSE(microphone->allowButton()->isVisible()) << "an Allow that changes nothing";
    EXPECT_TRUE(microphone->note()->isVisible());
    EXPECT_EQ(microphone->note()->text(), "No microphone found");
    // Accessibility has no scripted answer, so it is granted and Next is enabled.
    EXPECT_TRUE(permissions->row(0)->isGranted());
    ASSERT_TRUE(permissions->nextButton()->isEnabled());
    permissions->nextButton()->click();
    fence();

    auto *mic = view<MicTestStepView>();
    ASSERT_TRUE(mic);
    ASSERT_TRUE(mic->continueButton()->isEnabled());
    mic->continueButton()->click();
    fence();
    ASSERT_EQ(vm.currentStep(), OnboardingStep::explore);
    vm.advance();
    fence();
    auto *done = view<DoneStepView>();
    ASSERT_TRUE(done);
    // Start finishes onboarding: the callback runs once and u1's completion is stored.
    done->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return finishes == 1; }));
    EXPECT_TRUE(OnboardingViewModel::hasCompletedOnboarding(QStringLiteral("u1"), *defaults));
    EXPECT_TRUE(vm.requiredPermissionsGranted()) << "so it does not come back at the next launch";

    // A status not known yet is not "no microphone".
    checker->answers[Permission::microphone] = PermissionStatus::notDetermined;
    store->refresh();
    EXPECT_FALSE(vm.requiredPermissionsGranted());
}

TEST_F(OnboardingStepsTest, StartUsingSolvaneRunsOnceAndClosesAfterBothSaves)
{
    vm.setName(QStringLiteral("Ada"));
    go(OnboardingStep::done);
    auto *done = view<DoneStepView>();
    ASSERT_TRUE(done);
    // Saves are held so the button can be clicked twice while the first finish is pending.
    sync->holdSaves(true);
    done->startButton()->click();
    // The first click disables the button, so the second does nothing.
    EXPECT_FALSE(done->startButton()->isEnabled());
    done->startButton()->click();
    fence();
    EXPECT_EQ(finishes, 0);
    // Held saves are released one at a time, with a fence after each so what a save queues runs
    // before the next is released.
    while (sync->releaseOne())
        fence();
    ASSERT_TRUE(waitUntil([&] { return finishes == 1; }));
    fence();
    EXPECT_EQ(finishes, 1);
    // The profile was saved once despite two clicks.
    EXPECT_EQ(sync->log.count("saveProfile:Ada"), 1);
    EXPECT_TRUE(OnboardingViewModel::hasCompletedOnboarding(QStringLiteral("u1"), *defaults));
}

TEST_F(OnboardingStepsTest, TheExploreStepHasNoVisibleTextOnlyTheClipsDescription)
{
    go(OnboardingStep::explore);
    auto *explore = view<ExploreStepView>();
    ASSERT_TRUE(explore);
    // Every visible label must be empty; the clip itself is described through a child's accessible
    // name.
    for (QLabel *label : explore->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && !label->text().isEmpty()) << label->text().toStdString();
    bool described = false;
    for (QWidget *child : explore->findChildren<QWidget *>())
        described |= child->accessibleName() == ExploreStepView::videoDescription;
    EXPECT_TRUE(described);
}

// The welcome is walked by keyboard: every button of every step is reached
// by Tab, and a step moved on from by keyboard hands the focus to the next
// one, so Tab and Return go on from there.
TEST_F(OnboardingStepsTest, EveryStepIsWalkedByKeyboard)
{
    // Accessibility is denied so the permissions step shows an Allow button too.
    checker->answers[Permission::accessibility] = PermissionStatus::denied;
    store->refresh();
    vm.setName(QStringLiteral("Ada Lovelace"));
    const OnboardingStep steps[] = {OnboardingStep::profile,  OnboardingStep::writingPrefs, OnboardingStep::permissions,
                                    OnboardingStep::micTest,  OnboardingStep::explore,      OnboardingStep::done};
    int buttons = 0;
    for (OnboardingStep step : steps) {
        go(step);
        // Only buttons visible within the window count; each must take Tab focus, and at least
        // twelve are found over the six steps.
        for (QAbstractButton *b : root->currentStepView()->findChildren<QAbstractButton *>()) {
            if (!b->isVisibleTo(&window))
                continue;
            EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus) << b->accessibleName().toStdString() << " on step " << int(step);
            ++buttons;
        }
    }
    EXPECT_GE(buttons, 12);

    go(OnboardingStep::writingPrefs);
    // The window is made active so focus can be set and Return reaches the button.
    QApplication::setActiveWindow(&window);
    QAbstractButton *skip = button(QStringLiteral("Skip"));
    ASSERT_TRUE(skip);
    skip->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(skip->hasFocus());
    // Return on Skip moves to permissions, and the focus must land on a widget of the new step.
    QTest::keyClick(skip, Qt::Key_Return);
    fence();
    EXPECT_EQ(vm.currentStep(), OnboardingStep::permissions);
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(focused && root->currentStepView()->isAncestorOf(focused)) << "the keyboard was left on no step";
    EXPECT_FALSE(qobject_cast<BackButton *>(focused)) << "Return would go back to the step just left";
}

// Every button title and link of every step reads at 4.5 : 1 or better
// against what is behind it, light and dark, with the appearance coming from
// the application's palette as the desktop sets it.
TEST_F(OnboardingStepsTest, EveryButtonTitleIsReadable)
{
    // The application palette is saved and put back at the end, since each appearance replaces it.
    const QPalette saved = QApplication::palette();
    checker->answers[Permission::accessibility] = PermissionStatus::denied;
    store->refresh();
    vm.setName(QStringLiteral("Ada Lovelace"));
    vm.setTone(QStringLiteral("Professional"));
    const OnboardingStep steps[] = {OnboardingStep::profile,  OnboardingStep::writingPrefs, OnboardingStep::permissions,
                                    OnboardingStep::micTest,  OnboardingStep::explore,      OnboardingStep::done};
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        QApplication::setPalette(DSAppearance::palette(appearance));
        int measured = 0;
        for (OnboardingStep step : steps) {
            go(step);
            // The whole window is grabbed once per step and each button's area is cut from it, so
            // what lies behind the button is measured too.
            const QImage image = window.grab().toImage();
            for (QAbstractButton *b : root->currentStepView()->findChildren<QAbstractButton *>()) {
                // Hidden, disabled and untitled buttons are skipped.
                if (!b->isVisibleTo(&window) || !b->isEnabled() || b->text().isEmpty())
                    continue;
                const QRect area(b->mapTo(&window, QPoint(0, 0)), b->size());
                const test::MeasuredContrast contrast = test::measureContrast(image, area);
                EXPECT_GE(contrast.ratio, 4.5)
                    << "\"" << b->text().toStdString() << "\" on step " << int(step) << ", "
                    << (appearance == Appearance::Dark ? "dark" : "light") << ": ink "
                    << contrast.ink.name().toStdString() << " on " << contrast.background.name().toStdString();
                ++measured;
            }
        }
        // At least eight titled buttons per appearance, so the check cannot pass by finding none.
        EXPECT_GE(measured, 8);
    }
    QApplication::setPalette(saved);
}

// Every button of every step shows the keyboard focus on it, light and
// dark: a ring that stands out 3 : 1 from how the button looks without the
// focus (build/renders/onboarding/focus-*.png).
TEST_F(OnboardingStepsTest, TheKeyboardFocusShowsOnEveryButton)
{
    // Renders go under renders/onboarding in the current directory, created if missing.
    const QString dir = QDir::current().absoluteFilePath("renders/onboarding");
    QDir().mkpath(dir);
    checker->answers[Permission::accessibility] = PermissionStatus::denied;
    store->refresh();
    vm.setName(QStringLiteral("Ada Lovelace"));
    const OnboardingStep steps[] = {OnboardingStep::profile,  OnboardingStep::writingPrefs, OnboardingStep::permissions,
                                    OnboardingStep::micTest,  OnboardingStep::explore,      OnboardingStep::done};
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        // Restores the previous palette when this appearance's pass ends.
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        QApplication::setActiveWindow(&window);
        QList<QImage> rings;
        for (OnboardingStep step : steps) {
            go(step);
            // focusFaults lists each button whose focus does not show as required and adds the
            // ring images it took to rings.
            const QStringList faults = test::focusFaults(window, *root->currentStepView(), &rings);
            EXPECT_TRUE(faults.isEmpty()) << "step " << int(step) << (appearance == Appearance::Dark ? ", dark" : ", light")
                                          << ":\n" << faults.join('\n').toStdString();
        }
        EXPECT_GE(rings.size(), 12);
        // A grey ground matched to the appearance, behind the stacked ring images in the saved
        // file.
        const QColor ground = appearance == Appearance::Dark ? QColor(0x30, 0x30, 0x30) : QColor(0xC0, 0xC0, 0xC0);
        EXPECT_TRUE(test::stacked(rings, ground)
                        .save(QString("%1/focus-%2.png").arg(dir, appearance == Appearance::Dark ? "dark" : "light")));
    }
}

// Every step, light and dark, in the real window size (build/renders/onboarding).
TEST_F(OnboardingStepsTest, RendersForReview)
{
    const QString dir = QDir::current().absoluteFilePath("renders/onboarding");
    QDir().mkpath(dir);
    checker->answers[Permission::accessibility] = PermissionStatus::denied;
    // A computer without a microphone, so its row shows too.
    checker->answers[Permission::microphone] = PermissionStatus::restricted;
    store->refresh();
    const std::pair<OnboardingStep, const char *> steps[] = {
        {OnboardingStep::profile, "1-profile"},   {OnboardingStep::writingPrefs, "2-style"},
        {OnboardingStep::permissions, "3-permissions"}, {OnboardingStep::micTest, "4-microphone"},
        {OnboardingStep::explore, "5-explore"},   {OnboardingStep::done, "6-done"}};
    vm.setName(QStringLiteral("Ada Lovelace"));
    vm.setRole(QStringLiteral("Engineer"));
    vm.setNativeLanguage(QStringLiteral("English (UK)"));
    vm.setTone(QStringLiteral("Professional"));
    vm.setPolish(QStringLiteral("Polished"));
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        // The appearance as the application gives it.
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        for (const auto &[step, name] : steps) {
            go(step);
            // Four levels are delivered so the wave has something to draw.
            if (step == OnboardingStep::micTest) {
                for (float level : {0.2f, 0.5f, 0.8f, 0.4f})
                    sources.back()->deliver(level);
                // The wave samples on its own timer: wait for a few bars.
                auto *wave = root->currentStepView()->findChild<AudioWavePill *>();
                const auto bars = [wave] {
                    const auto &samples = wave->sampler()->history().samples;
                    return std::count_if(samples.begin(), samples.end(), [](double s) { return s > 0; });
                };
                // Six positive bars from four levels: the sampler copies the latest level on each
                // tick, so bars outnumber deliveries.
                EXPECT_TRUE(wave && waitUntil([&] { return bars() >= 6; }, 3000));
            }
            if (step == OnboardingStep::explore) {
                // Give the clip a moment for its first frame where video plays.
                auto *video = root->currentStepView()->findChild<HowToUseVideo *>();
                // The wait's result is ignored: where the clip gives no frame the render is taken
                // anyway.
                waitUntil([&] { return video && video->hasFrame(); }, 1500);
            }
            const QString file = QString("%1/%2-%3.png").arg(dir, name, appearance == Appearance::Dark ? "dark" : "light");
            const QImage shown = window.grab().toImage();
            // renderFaults checks the grab of the whole window; the file is saved even when faults
            // are found.
            const QStringList faults = test::renderFaults(window, shown);
            EXPECT_TRUE(faults.isEmpty()) << file.toStdString() << ":\n" << faults.join('\n').toStdString();
            EXPECT_TRUE(shown.save(file));
        }
        // Then the open language list is rendered on its own: the popup is grabbed, saved and
        // closed again.
        go(OnboardingStep::profile);
        auto *profile = view<ProfileStepView>();
        profile->nativeLanguageField()->open();
        fence();
        const QString file = QString("%1/1-profile-list-%2.png").arg(dir, appearance == Appearance::Dark ? "dark" : "light");
        EXPECT_TRUE(profile->nativeLanguageField()->popup()->grab().save(file));
        profile->nativeLanguageField()->close();
    }
}

} // namespace
