/*
 * Tests how the onboarding coordinator picks the step to land on, when it shows its window on its
 * own or on request, and when it closes it. Per-user progress lives in defaults under keys
 * suffixed with the user id, and the permission store answers from a scripted checker. The profile
 * sync fake can hold fetches, so a presentation can be caught mid-load. present() awaits the
 * coordinator's pending presentation, so each show call is followed by it before the window is
 * checked. The fixture signs in u1 and counts close callbacks.
 */
#include "Onboarding/OnboardingCoordinator.h"

#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/TestClock.h"
#include "Onboarding/FakeProfileSyncService.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Onboarding/ScriptedPermissionChecker.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Platform/DesktopEffects/FakeWindowOcclusion.h"
#include "Fence.h"
#include "RunTask.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::waitUntil;

namespace {

class OnboardingCoordinatorTest : public ::testing::Test
{
protected:
    std::shared_ptr<ScriptedPermissionChecker> checker = std::make_shared<ScriptedPermissionChecker>();
    std::shared_ptr<PermissionStatusStore> store =
        std::make_shared<PermissionStatusStore>(checker, std::make_shared<TestClock>());
    std::shared_ptr<FakeProfileSyncService> sync = std::make_shared<FakeProfileSyncService>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    FakeCompositorStatus compositor{false};
    FakeMotionPreference motion;
    FakeWindowOcclusion occlusion;
    OnboardingCoordinator coordinator{store, sync, defaults, {}, WindowEffects{&compositor, &motion, &occlusion}};
    int closes = 0;

    // A closed window is deleted on a later turn of the event loop: it goes
    // here, while the desktop fakes it follows are still alive.
    ~OnboardingCoordinatorTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void SetUp() override
    {
        // Each window close the coordinator reports adds one here; tests check it fires exactly
        // once.
        coordinator.setOnDidClose([this] { ++closes; });
        coordinator.setCurrentUserID(QStringLiteral("u1"));
    }

    // Marks u1 finished by writing the flag directly, as an earlier run would have.
    void complete() { defaults->setBool(QStringLiteral("hasCompletedOnboarding.u1"), true); }
    void present() { ASSERT_TRUE(test::runWithin(coordinator.awaitPendingPresent())); }
    OnboardingStep step() const { return coordinator.viewModel()->currentStep(); }
};

struct LandingCase
{
    bool complete;
    std::optional<qint64> furthest;
    bool granted;
    OnboardingStep expected;
};

TEST_F(OnboardingCoordinatorTest, LandingStepFollowsProgressButStopsAtPermissionsWhileOneIsMissing)
{
    // Steps run profile, writingPrefs, permissions, micTest, explore, done, so a stored furthest
    // step of 1 is writingPrefs and 4 is explore. Both finished cases land on permissions, a
    // furthest step past permissions stops there while a permission is missing, and 9 and -1 are
    // out of range and start over at profile.
    const LandingCase cases[] = {
        {true, 4, true, OnboardingStep::permissions},
        {true, std::nullopt, false, OnboardingStep::permissions},
        {false, std::nullopt, true, OnboardingStep::profile},
        {false, 4, true, OnboardingStep::explore},
        {false, 5, false, OnboardingStep::permissions},
        {false, 3, false, OnboardingStep::permissions},
        {false, 1, false, OnboardingStep::writingPrefs},
        {false, 9, true, OnboardingStep::profile},
        {false, -1, false, OnboardingStep::profile},
    };
    // Both keys are removed on each pass so one case leaves nothing for the next.
    for (const LandingCase &c : cases) {
        defaults->remove(QStringLiteral("hasCompletedOnboarding.u1"));
        defaults->remove(QStringLiteral("onboardingFurthestStep.u1"));
        if (c.complete)
            complete();
        if (c.furthest)
            defaults->setInteger(QStringLiteral("onboardingFurthestStep.u1"), *c.furthest);
        // With no scripted answer a permission counts as granted, so only the microphone is made
        // missing; the store must refresh to see the change.
        checker->answers.clear();
        if (!c.granted)
            checker->answers[Permission::microphone] = PermissionStatus::notDetermined;
        store->refresh();
        EXPECT_EQ(coordinator.landingStep(), c.expected)
            << c.complete << " " << c.furthest.value_or(-99) << " " << c.granted;
    }
}

TEST_F(OnboardingCoordinatorTest, NothingMissingShowsNothingAutomaticallyButTheMenuItemStillOpensIt)
{
    complete();
    EXPECT_FALSE(coordinator.isSetupNeeded());
    // With everything granted and onboarding finished nothing is shown and no profile fetch is
    // made.
    coordinator.showIfNeeded(QRect(10, 10, 900, 700));
    present();
    EXPECT_FALSE(coordinator.isWindowVisible());
    EXPECT_TRUE(sync->log.isEmpty());

    // showForced opens it anyway, on permissions, and not as a reprompt.
    coordinator.showForced();
    present();
    EXPECT_TRUE(coordinator.isWindowVisible());
    EXPECT_EQ(step(), OnboardingStep::permissions);
    EXPECT_FALSE(coordinator.openedAsReprompt());
    // Opened on request: stays open although nothing is missing.
    coordinator.dismissIfReprompt();
    EXPECT_TRUE(coordinator.isWindowVisible());
    EXPECT_EQ(closes, 0);
}

TEST_F(OnboardingCoordinatorTest, ARepromptClosesByItselfOnceTheLastPermissionIsGranted)
{
    complete();
    checker->answers[Permission::screenRecording] = PermissionStatus::denied;
    sync->profile.name = QStringLiteral("Ada");
    store->refresh(); // as the application does before asking
    // Fetches are held so the window is seen to wait for the profile load.
    sync->holdFetches(true);
    coordinator.showIfNeeded(std::nullopt);
    EXPECT_FALSE(coordinator.isWindowVisible()); // the records load first
    sync->holdFetches(false);
    sync->releaseFetches();
    present();
    ASSERT_TRUE(coordinator.isWindowVisible());
    EXPECT_EQ(step(), OnboardingStep::permissions);
    // The name comes from the fetched profile.
    EXPECT_EQ(coordinator.viewModel()->name(), "Ada");
    // Screen recording is still denied, so the reprompt stays.
    coordinator.dismissIfReprompt();
    EXPECT_TRUE(coordinator.isWindowVisible());

    checker->answers.clear();
    store->refresh();
    // With the last permission granted and the store refreshed, the reprompt closes, drops its
    // window and reports one close.
    coordinator.dismissIfReprompt();
    EXPECT_FALSE(coordinator.isWindowVisible());
    EXPECT_EQ(coordinator.windowController()->window(), nullptr);
    EXPECT_EQ(closes, 1);
    // Already closed: nothing more.
    coordinator.dismissIfReprompt();
    EXPECT_EQ(closes, 1);
}

TEST_F(OnboardingCoordinatorTest, TheCloseButtonDropsTheWindowOnceAndWritesNothing)
{
    coordinator.showForced();
    present();
    QWidget *window = coordinator.windowController()->window();
    ASSERT_TRUE(window);
    const QStringList keys = defaults->keys();
    // The window is closed directly, not through the coordinator; the close arrives through the
    // event loop, hence the wait.
    window->close();
    ASSERT_TRUE(waitUntil([&] { return closes > 0; }));
    EXPECT_EQ(coordinator.windowController()->window(), nullptr);
    // A plain close adds or removes no defaults key.
    EXPECT_EQ(defaults->keys(), keys);
    // After everything queued has run, the close is still counted once.
    test::fence();
    EXPECT_EQ(closes, 1);
}

TEST_F(OnboardingCoordinatorTest, ASecondPresentationRefetchesJumpsToTheLandingStepAndLeavesTheWindowInPlace)
{
    coordinator.showForced();
    present();
    QWidget *window = coordinator.windowController()->window();
    window->move(123, 45);
    const QPoint place = window->pos();
    coordinator.viewModel()->setName(QStringLiteral("Ada"));
    // Advancing from profile makes writingPrefs the furthest step, which the second presentation
    // lands on.
    coordinator.viewModel()->advance();
    sync->profile.name = QStringLiteral("Ada B");
    coordinator.showForced();
    present();
    // The same window object is reused and not moved.
    EXPECT_EQ(coordinator.windowController()->window(), window);
    EXPECT_EQ(window->pos(), place);
    EXPECT_EQ(step(), OnboardingStep::writingPrefs); // the furthest step reached
    EXPECT_EQ(sync->log.count("fetchProfile"), 2); // one per presentation
}

TEST_F(OnboardingCoordinatorTest, AHandoffFrameIsTakenOverByTheNewWindow)
{
    const QRect frame(200, 100, 900, 700);
    // u1 has not finished onboarding, so showIfNeeded opens the window, and it counts as a
    // reprompt.
    coordinator.showIfNeeded(frame);
    present();
    ASSERT_TRUE(coordinator.isWindowVisible());
    EXPECT_TRUE(coordinator.openedAsReprompt());
    // The window keeps its fixed size; the place is the sign-in window's.
    EXPECT_EQ(coordinator.windowController()->window()->pos(), frame.topLeft());
}

TEST_F(OnboardingCoordinatorTest, SignOutClosesTheWindowEmptiesTheModelAndStopsAPresentationOnItsWay)
{
    coordinator.viewModel()->setName(QStringLiteral("Ada"));
    coordinator.showForced();
    present();
    ASSERT_TRUE(coordinator.isWindowVisible());
    // Signing out closes the window, reports one close and clears the model's name.
    coordinator.setCurrentUserID(std::nullopt);
    EXPECT_FALSE(coordinator.isWindowVisible());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(coordinator.viewModel()->name(), "");

    // A presentation whose load ends after the user left shows nothing.
    coordinator.setCurrentUserID(QStringLiteral("u2"));
    sync->holdFetches(true);
    coordinator.showForced();
    // Sign-out comes while the fetch is held, before the presentation can show anything.
    coordinator.setCurrentUserID(std::nullopt);
    sync->holdFetches(false);
    sync->releaseFetches();
    present();
    EXPECT_FALSE(coordinator.isWindowVisible());
}

} // namespace

TEST_F(OnboardingCoordinatorTest, ForgettingAUserRemovesTheirProgressOnly)
{
    complete();
    defaults->setInteger(QStringLiteral("onboardingFurthestStep.u1"), 3);
    defaults->setBool(QStringLiteral("hasCompletedOnboarding.u2"), true);
    defaults->setInteger(QStringLiteral("onboardingFurthestStep.u2"), 2);
    // After signing out, forgetting u1 removes every key ending in .u1 while u2's progress stays.
    coordinator.setCurrentUserID(std::nullopt);
    coordinator.forgetUser(QStringLiteral("u1"));
    for (const QString &key : defaults->keys())
        EXPECT_FALSE(key.endsWith(QStringLiteral(".u1"))) << key.toStdString();
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("hasCompletedOnboarding.u2")));
    EXPECT_EQ(defaults->integer(QStringLiteral("onboardingFurthestStep.u2")), 2);

    // An empty id names nobody: the keys without one stay.
    defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    coordinator.forgetUser(QString());
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("hasCompletedOnboarding")));
}
