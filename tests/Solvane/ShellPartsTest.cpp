// The shell's parts on their own: each over an environment of fakes and a
// state the test sets, without the shell that owns them.
#include "AppCore/UpdaterController.h"
#include "MenubarUI/MenubarController.h"
#include "Onboarding/AuthCoordinator.h"
#include "Settings/SettingsDeepLink.h"
#include "ShellFixture.h"
#include "Solvane/AppStateBox.h"
#include "Solvane/CommunicationLanguageCache.h"
#include "Solvane/MenuActions.h"
#include "Solvane/ObserverLoops.h"
#include "Solvane/SignInGate.h"
#include "Solvane/TriggerDispatch.h"
#include "TestSupport.h"

#include <QAction>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

class ShellPartsTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        env = makeEnvironment();
    }
    void TearDown() override
    {
        env.reset();
        ShellFixture::TearDown();
    }

    std::unique_ptr<AppEnvironment> env;
    ShellState state;
};

TEST_F(ShellPartsTest, TheGateRunsItsStepsOncePerUnlockAndForgetsTheUserOncePerRelock)
{
    QStringList steps;
    SignInGate gate(*env, state,
                    {[&]() -> QCoro::Task<void> {
                         steps << "bootstrap";
                         co_return;
                     },
                     [&] { steps << "forget"; }});
    QList<bool> changes;
    QObject::connect(&gate, &SignInGate::unlockedChanged, [&](bool unlocked) { changes << unlocked; });

    gate.relock();
    EXPECT_TRUE(steps.isEmpty()) << "a locked gate has nothing to relock";
    EXPECT_EQ(settings->tearDowns, 0);

    account->session = ScriptedAccountService::confirmed();
    test::await(gate.handleAuthenticated());
    EXPECT_TRUE(state.isUnlocked);
    EXPECT_TRUE(onboarding->calls.contains("user:" + ScriptedAccountService::confirmed().userID));
    test::await(gate.handleAuthenticated()); // already unlocked: only the sign-in window's hand-off
    EXPECT_EQ(steps, QStringList{"bootstrap"});

    gate.relock();
    gate.relock();
    EXPECT_EQ(steps, (QStringList{"bootstrap", "forget"}));
    EXPECT_EQ(changes, (QList<bool>{true, false}));
    EXPECT_FALSE(state.isUnlocked);
    EXPECT_EQ(state.unlockGeneration, 2u);
    EXPECT_EQ(settings->tearDowns, 1);
    EXPECT_EQ(onboarding->calls.count("user:none"), 1);
}

TEST_F(ShellPartsTest, ARelockDuringTheFirstStepEndsTheUnlockThere)
{
    SignInGate *gatePtr = nullptr;
    SignInGate gate(*env, state, {[&]() -> QCoro::Task<void> {
                                      gatePtr->relock();
                                      co_return;
                                  },
                                  [] {}});
    gatePtr = &gate;
    account->session = ScriptedAccountService::confirmed();
    test::await(gate.handleAuthenticated());
    EXPECT_FALSE(state.isUnlocked);
    EXPECT_FALSE(onboarding->calls.contains("user:" + ScriptedAccountService::confirmed().userID))
        << "the stale unlock went on after its first step";
    EXPECT_TRUE(onboarding->calls.filter("showIfNeeded").isEmpty());
}

TEST_F(ShellPartsTest, DispatchSendsEachActionToItsCoordinatorAndGesturesOnlyWhileUnlocked)
{
    TriggerDispatch dispatch(*env, state);
    const QPointF anchor(10, 20);
    test::await(dispatch.dispatch(ShortcutAction::popupPrompt, anchor));
    test::await(dispatch.dispatch(ShortcutAction::screenshotPopup, anchor));
    EXPECT_EQ(ask->calls, (QStringList{"text:0", "voice"}));
    EXPECT_EQ(ask->anchors.back(), anchor);

    ask->calls.clear();
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    EXPECT_TRUE(ask->calls.isEmpty()) << "a gesture that raced a relock went through";
    state.isUnlocked = true;
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    EXPECT_EQ(ask->calls, QStringList{"text:1"});

    // A busy popup turns the trigger away with a note.
    popup->occupancyNow = PopupOccupancy::working();
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    EXPECT_EQ(ask->calls.size(), 1);
    EXPECT_EQ(hud->notes, QStringList{TriggerDispatch::busyNote()});
}

TEST_F(ShellPartsTest, MenuActionsFollowTheStateTheyAreGiven)
{
    NotificationCenter center;
    int opens = 0;
    auto token = center.addObserver(AppStateBox::openSettingsRequested, [&](const Notification &) { ++opens; });
    UpdaterController updater(env->updates());
    CommunicationLanguageCache languages(env->profileSync(), QPointer<MenubarController>(menubar.get()));
    MenuActions actions(*env, state, center, updater, languages);

    for (auto action : {MenubarAction::openSolvane, MenubarAction::openSettings, MenubarAction::showOnboarding})
        actions.handle(action);
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(env->settingsDeepLink()->pendingHome());
    EXPECT_FALSE(env->settingsDeepLink()->pendingSettings());
    EXPECT_TRUE(onboarding->calls.filter("showForced").isEmpty());
    actions.handle(MenubarAction::signIn);
    EXPECT_TRUE(auth->isWindowVisible());
    actions.handle(MenubarAction::shareFeedback);
    actions.handle(MenubarAction::quit);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(quits, 1);

    state.isUnlocked = true;
    actions.handle(MenubarAction::openSolvane);
    EXPECT_TRUE(env->settingsDeepLink()->pendingHome());
    actions.handle(MenubarAction::openSettings);
    EXPECT_TRUE(env->settingsDeepLink()->pendingSettings());
    EXPECT_EQ(opens, 2);
    actions.handle(MenubarAction::showOnboarding);
    EXPECT_EQ(onboarding->calls.filter("showForced").size(), 1);

    // The settings' own link to the upgrade view opens the window there.
    actions.configureSettingsRoutes();
    env->settingsOpener()->openUpgrade();
    EXPECT_TRUE(env->settingsDeepLink()->pendingUpgrade());
    EXPECT_EQ(opens, 3);
}

TEST_F(ShellPartsTest, TheLoopsHandEventsOnUntilTheyAreGone)
{
    NotificationCenter center;
    UpdaterController updater(env->updates());
    CommunicationLanguageCache languages(env->profileSync(), QPointer<MenubarController>(menubar.get()));
    MenuActions actions(*env, state, center, updater, languages);
    TriggerDispatch dispatch(*env, state);
    auto loops = std::make_unique<ObserverLoops>(*env, state, center, dispatch, actions);
    loops->start();
    state.isUnlocked = true;
    menubar->setLocked(false);

    ask->statusIn.push(RewriteStatus::error("Couldn't reach Solvane. Check your connection."));
    ASSERT_TRUE(waitUntil([&] { return menubar->currentStatus() == MenubarStatus::error; }, 2000));
    menubar->openSettingsItem()->trigger();
    ASSERT_TRUE(waitUntil([&] { return env->settingsDeepLink()->pendingSettings(); }, 2000));

    loops.reset();
    env->settingsDeepLink()->clearAll();
    ask->statusIn.push(RewriteStatus::idle());
    menubar->openSettingsItem()->trigger();
    fence();
    EXPECT_EQ(menubar->currentStatus(), MenubarStatus::error) << "a status reached the menu after the loops ended";
    EXPECT_FALSE(env->settingsDeepLink()->pendingSettings()) << "a menu action ran after the loops ended";
}

} // namespace
