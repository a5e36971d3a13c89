/*
 * Exercises the application root object through the shared shell fixture: each test sets fakes and
 * flags on the fixture, calls build() to assemble the box, then drives it by notifications, menu
 * actions, deep links, gestures and sign-in or relock calls, and checks what the fakes recorded.
 * Asynchronous steps are awaited with test::await, polled with waitUntil under a two-second limit,
 * or followed by fence() before the checks. Several tests drop the box with box.reset() and build
 * again over the same fakes, so what the preferences and defaults fakes hold carries into the
 * second box. One standalone test covers the deep-link router's queue.
 */
#include "Solvane/AppStateBox.h"

#include "Onboarding/AuthWindowController.h"
#include "Preferences/PolicyNotifications.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsWindowController.h"
#include "ShellFixture.h"
#include "Solvane/SignInGate.h"
#include "ScreenCapture/ScreenCaptureError.h"
#include "ScreenCapture/ScreenCapturing.h"

#include <QAbstractAnimation>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

// Adds nothing of its own; every fake, flag and build() used below comes from ShellFixture.
class AppStateBoxTest : public ShellFixture
{
};

TEST_F(AppStateBoxTest, ThePopupDictatesThroughTheBackendWhenThereIsAMicrophone)
{
    build();
    EXPECT_FALSE(popup->makeDictator) << "no microphone: the popup keeps its own factory";
    // The box is dropped before the fake changes, so the second build() is the one that sees a
    // microphone capture.
    box.reset();

    audioCapture = std::make_shared<FakeAudioCapture>();
    build();
    ASSERT_TRUE(popup->makeDictator);
    // Two calls with the same argument must give two distinct objects, so a factory that cached
    // one dictator would fail the inequality check below.
    auto first = popup->makeDictator(false);
    auto second = popup->makeDictator(false);
    EXPECT_NE(dynamic_cast<CloudDictator *>(first.get()), nullptr);
    EXPECT_NE(first.get(), second.get()) << "a new dictator for every dictation";
}

TEST_F(AppStateBoxTest, WithoutASessionTheMenuIsLockedAndTheSignInWindowOpens)
{
    build();
    // The launch decision is over once it has shown the sign-in window.
    ASSERT_TRUE(waitUntil([&] { return auth->isWindowVisible(); }, 2000));
    EXPECT_FALSE(box->isUnlocked());
    EXPECT_TRUE(menubar->signInItem()->isVisible());
    EXPECT_TRUE(auth->isWindowVisible());
    // Both ways into the settings window are tried while locked; shows staying at 0 shows that
    // neither reached it.
    center.post(AppStateBox::openSettingsRequested);
    box->openHome();
    EXPECT_EQ(settings->shows, 0);
}

TEST_F(AppStateBoxTest, AStoredSessionUnlocksAndStartsTheGestures)
{
    account->session = ScriptedAccountService::confirmed();
    build();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked(); }, 2000));
    fence();
    EXPECT_FALSE(menubar->signInItem()->isVisible());
    EXPECT_TRUE(menubar->openSettingsItem()->isEnabled());
    EXPECT_TRUE(onboarding->calls.contains("user:" + ScriptedAccountService::confirmed().userID));
    EXPECT_TRUE(keyMonitor && keyMonitor->isMonitoring());
    // The log lines are matched word for word, including the <private> placeholder, so rewording
    // any of these messages breaks this test.
    const QStringList messages = logs->messages();
    EXPECT_TRUE(messages.contains("Multi-key hotkeys disabled — Control gestures are the triggers"));
    EXPECT_TRUE(messages.contains("Control gestures enabled: <private>"));
    EXPECT_TRUE(messages.contains("Left-edge side bar disabled"));
    EXPECT_FALSE(auth->isWindowVisible());

    center.post(AppStateBox::openSettingsRequested);
    EXPECT_EQ(settings->shows, 1);
    // openHome leaves a pending Home destination and shows the window again, taking shows from 1
    // to 2.
    box->openHome();
    EXPECT_TRUE(box->settingsDeepLink().pendingHome());
    EXPECT_EQ(settings->shows, 2);
}

TEST_F(AppStateBoxTest, GesturesWaitForAccessibilityAndARelockStopsTheWait)
{
    accessibility->setTrusted(false);
    account->session = ScriptedAccountService::confirmed();
    build();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked(); }, 2000));
    // With accessibility untrusted the unlock completes but leaves the key monitor off and logs
    // the deferral instead.
    EXPECT_FALSE(keyMonitor->isMonitoring());
    EXPECT_TRUE(logs->messages().contains("Control gestures deferred until Accessibility is granted"));

    // Granted while locked, the session's gestures do not start: the keys
    // are watched only to ask for a sign-in.
    box->relock();
    accessibility->setTrusted(true);
    // The box learns of the grant through permissions()->refresh(); after it the monitor runs even
    // though the box stays locked.
    box->environment().permissions()->refresh();
    EXPECT_TRUE(keyMonitor->isMonitoring());
    EXPECT_FALSE(box->isUnlocked());
}

TEST_F(AppStateBoxTest, RelockRunsOnceAndForgetsTheUser)
{
    account->session = ScriptedAccountService::confirmed();
    build();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked(); }, 2000));
    // The steps up to the relock leave state behind on purpose: a visible onboarding item, pending
    // Home, Settings and Upgrade destinations, and a sign-in view model, so the checks can show
    // that the relock clears each one.
    menubar->setOnboardingItemVisible(true);
    box->openHome();
    // Destinations nobody took yet do not carry over to the next user.
    box->handleMenuAction(MenubarAction::openSettings);
    box->environment().settingsOpener()->openUpgrade();
    auth->viewModel();
    box->relock();
    // The second relock must change nothing: the teardown and the user:none onboarding call are
    // each counted as exactly one.
    box->relock();
    EXPECT_FALSE(box->isUnlocked());
    EXPECT_TRUE(menubar->signInItem()->isVisible());
    EXPECT_FALSE(menubar->onboardingItem()->isVisible());
    EXPECT_TRUE(keyMonitor->isMonitoring()) << "signed out, the gestures are watched to ask for a sign-in";
    EXPECT_EQ(settings->tearDowns, 1);
    EXPECT_EQ(onboarding->calls.count("user:none"), 1);
    EXPECT_FALSE(box->settingsDeepLink().pendingHome());
    EXPECT_FALSE(box->settingsDeepLink().pendingSettings());
    EXPECT_FALSE(box->settingsDeepLink().pendingUpgrade());
    ASSERT_TRUE(auth->isWindowVisible());
    // The view model touched before the relock comes back on the welcome route with an empty
    // password.
    EXPECT_EQ(auth->viewModel()->route(), AuthRoute::welcome);
    EXPECT_TRUE(auth->viewModel()->password().isEmpty());
}

TEST_F(AppStateBoxTest, ThePolicyObserversLiveFromUnlockToRelock)
{
    fieldIconEnabled = true;
    build();
    const QString sidebarPolicy = PolicyNotifications::solvaneSidebarPolicyChanged();
    const QString iconPolicy = PolicyNotifications::solvaneFieldIconPolicyChanged();
    // Posts on the main thread reach their observers before post() returns.
    auto turnOff = [&] {
        center.post(sidebarPolicy, {{PolicyNotifications::showSidebarKey(), false}});
        center.post(iconPolicy, {{PolicyNotifications::showFieldIconKey(), false}});
    };
    account->session = ScriptedAccountService::confirmed();
    // Two rounds show that the observers are added anew on each unlock and removed on each relock,
    // so a second session neither lacks them nor doubles them.
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        test::await(box->handleAuthenticated());
        ASSERT_TRUE(box->isUnlocked());
        EXPECT_EQ(center.observerCount(sidebarPolicy), 1);
        EXPECT_EQ(center.observerCount(iconPolicy), 1);
        // The calls are cleared first so the check sees only what the policy posts caused, here a
        // single stop.
        fieldIcon->calls.clear();
        const int hides = sidePanel->hides;
        turnOff();
        EXPECT_EQ(fieldIcon->calls, QStringList{"stop"});
        EXPECT_EQ(sidePanel->hides, hides + 1);

        box->relock();
        EXPECT_EQ(center.observerCount(sidebarPolicy), 0);
        EXPECT_EQ(center.observerCount(iconPolicy), 0);
        fieldIcon->calls.clear();
        const int hidesLocked = sidePanel->hides;
        // Turning the icon policy on and then off while locked must record nothing, neither a
        // start nor a stop.
        center.post(iconPolicy, {{PolicyNotifications::showFieldIconKey(), true}});
        turnOff();
        EXPECT_TRUE(fieldIcon->calls.isEmpty()) << "a policy reached the field icon while locked";
        EXPECT_EQ(sidePanel->hides, hidesLocked) << "a policy reached the side panel while locked";
    }
}

TEST_F(AppStateBoxTest, SigningOutInTheSettingsWindowRelocksAndTheNextShowBuildsAFreshWindow)
{
    // With this flag the box builds the real settings window controller, whose window and root
    // view the test inspects.
    rootBuildsSettings = true;
    build();
    account->session = ScriptedAccountService::confirmed();
    test::await(box->handleAuthenticated());
    ASSERT_TRUE(box->isUnlocked());
    auto window = std::dynamic_pointer_cast<SettingsWindowController>(box->environment().settingsWindow());
    ASSERT_TRUE(window);
    center.post(AppStateBox::openSettingsRequested);
    ASSERT_TRUE(window->isVisible());
    // A QPointer turns null when the root view is deleted, which the check after the sign-out
    // relies on.
    QPointer<SettingsRootView> root = window->window()->findChild<SettingsRootView *>();
    ASSERT_TRUE(root);
    // A pending upgrade is raised so the sign-out can be seen to clear it.
    box->settingsDeepLink().requestUpgrade();

    // What the account pane and the delete-account modal call once the
    // account is gone.
    root->onSignedOut()();
    EXPECT_FALSE(box->isUnlocked());
    EXPECT_TRUE(menubar->signInItem()->isVisible());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(box->settingsDeepLink().pendingUpgrade());
    EXPECT_TRUE(auth->isWindowVisible());
    // Objects scheduled with deleteLater are deleted only when deferred-delete events are
    // dispatched, so they are sent by hand before the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root.isNull()) << "the signed-out window kept its content";

    // Signing in again builds the window afresh.
    test::await(box->handleAuthenticated());
    ASSERT_TRUE(box->isUnlocked());
    center.post(AppStateBox::openSettingsRequested);
    ASSERT_TRUE(window->isVisible());
    // Two windows built, one per signed-in session, and the new root view is a different object
    // from the first.
    EXPECT_EQ(window->windowsBuilt(), 2);
    QPointer<SettingsRootView> second = window->window()->findChild<SettingsRootView *>();
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), root.data());
}

TEST_F(AppStateBoxTest, ExcludedAppsSurviveASignOutForTheSameUserAndNoOtherGetsThem)
{
    const QString diary = QStringLiteral("org.example.Diary");
    RunningApplication app;
    app.pid = 77;
    app.window = 0x500001;
    app.identifier = diary;
    app.name = QStringLiteral("Diary");
    workspace->addApplication(app);
    workspace->setFrontmost(77);
    // Whether a screenshot of the diary would be refused as excluded.
    const auto refused = [&] {
        const auto result = test::await(box->environment().screenCapture()->captureFrontmostWindow({}));
        return !result.ok() && result.error() == ScreenCaptureError::excludedApp();
    };
    const auto excluded = [&] { return preferences->privacy().excludedAppBundleIDs; };
    // ASSERT_TRUE inside this lambda returns from the lambda alone, so a failed unlock is reported
    // and the test carries on.
    const auto signInAs = [&](const QString &userID) {
        account->session = ScriptedAccountService::confirmed();
        account->session->userID = userID;
        test::await(box->handleAuthenticated());
        ASSERT_TRUE(box->isUnlocked());
    };
    const QString ada = ScriptedAccountService::confirmed().userID;
    const QString bob = QStringLiteral("00000000-0000-0000-0000-000000000002");

    account->session = ScriptedAccountService::confirmed();
    build();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked(); }, 2000));
    // The privacy record is read, changed and written back whole, so its other fields keep their
    // values.
    PrivacyPreferences privacy = preferences->privacy();
    privacy.excludedAppBundleIDs = {diary};
    preferences->setPrivacy(privacy);
    EXPECT_TRUE(refused());

    box->relock();
    fence();
    // After the relock the live record holds no excluded apps, even though the list is later
    // restored for the same user.
    EXPECT_TRUE(excluded().isEmpty()) << "nothing of the user stays in the record while signed out";
    signInAs(bob);
    EXPECT_TRUE(excluded().isEmpty()) << "another user starts without the list";
    EXPECT_FALSE(refused());
    box->relock();
    fence();
    signInAs(ada);
    EXPECT_EQ(excluded(), QStringList{diary}) << "the same user gets the list back";
    EXPECT_TRUE(refused());

    // A session that ends while the application is closed (it expired): the
    // next start shows the sign-in window without a sign-out here.
    box.reset();
    account->session.reset();
    build();
    fence();
    ASSERT_FALSE(box->isUnlocked());
    // Bob still starts with nothing, and Ada after a plain relock gets her list back, so the list
    // kept for her outlives the first box.
    signInAs(bob);
    EXPECT_TRUE(excluded().isEmpty());
    EXPECT_FALSE(refused());
    box->relock();
    fence();
    signInAs(ada);
    EXPECT_EQ(excluded(), QStringList{diary});
    EXPECT_TRUE(refused());
}

TEST_F(AppStateBoxTest, ADeletedAccountLeavesNothingOfItsUserHere)
{
    const QString ada = ScriptedAccountService::confirmed().userID;
    account->session = ScriptedAccountService::confirmed();
    build();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked(); }, 2000));
    PrivacyPreferences privacy = preferences->privacy();
    privacy.excludedAppBundleIDs = {QStringLiteral("org.example.Diary")};
    preferences->setPrivacy(privacy);

    // The account-deleting relock, unlike relock(), also tells onboarding to forget the user and
    // discards the exclusion list.
    box->signInGate().relockForgettingUser();
    fence();
    EXPECT_FALSE(box->isUnlocked());
    EXPECT_TRUE(auth->isWindowVisible());
    EXPECT_TRUE(onboarding->calls.contains("forget:" + ada));
    EXPECT_TRUE(preferences->privacy().excludedAppBundleIDs.isEmpty());
    // A missing key reads as an empty string, which holds no user ID, so this check also passes
    // when nothing was filed at all.
    const QString filed = QString::fromUtf8(defaults->data(Preferences::userExclusionsKey).value_or(""));
    EXPECT_FALSE(filed.contains(ada)) << "the list is not filed for a return";

    // A plain sign-out forgets nobody.
    account->session = ScriptedAccountService::confirmed();
    test::await(box->handleAuthenticated());
    ASSERT_TRUE(box->isUnlocked());
    onboarding->calls.clear();
    box->relock();
    fence();
    // A plain relock after that must make no forget call of any kind.
    EXPECT_TRUE(onboarding->calls.filter("forget:").isEmpty());
}

// The ask that failed, kept for the next pill, is the signed-in user's: a
// sign-out and a deleted account forget it, from the settings window too.
TEST_F(AppStateBoxTest, SigningOutAndDeletingTheAccountForgetTheFailedAsk)
{
    account->session = ScriptedAccountService::confirmed();
    build();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked(); }, 2000));
    // Counts how often the popup was told to forget the unsent ask; an unlock alone leaves it at
    // zero.
    EXPECT_EQ(popup->unsentForgotten, 0);

    box->relock();
    fence();
    EXPECT_EQ(popup->unsentForgotten, 1) << "signed out";

    account->session = ScriptedAccountService::confirmed();
    test::await(box->handleAuthenticated());
    ASSERT_TRUE(box->isUnlocked());
    box->signInGate().relockForgettingUser();
    fence();
    EXPECT_EQ(popup->unsentForgotten, 2) << "the account deleted";
}

TEST_F(AppStateBoxTest, AnUnlockInterruptedByARelockStops)
{
    account->session = ScriptedAccountService::confirmed();
    // The Waker holds onboarding's presentation open so the unlock is caught midway; fire(true)
    // later lets that step finish after the relock.
    onboarding->presenting = std::make_shared<Waker>();
    build();
    ASSERT_TRUE(waitUntil([&] { return onboarding->calls.contains("showIfNeeded"); }, 2000));
    box->relock();
    ASSERT_TRUE(auth->isWindowVisible());
    onboarding->presenting->fire(true);
    fence();
    // The stale unlock does not hand the window off: it neither hides it nor
    // starts fading it out.
    EXPECT_TRUE(auth->isWindowVisible());
    // A fade-out would appear as an animation child of the sign-in window, so finding none means
    // no fade was started.
    EXPECT_EQ(auth->windowController()->window()->findChild<QAbstractAnimation *>(), nullptr);
    EXPECT_FALSE(box->isUnlocked());
}

TEST_F(AppStateBoxTest, AnUnlockOvertakenByARelockAndANewerUnlockStaysStale)
{
    account->session = ScriptedAccountService::confirmed();
    // The launch decision asks for the session first; the unlock it starts
    // asks second, and waits there.
    const auto firstSession = std::make_shared<Waker>();
    account->sessionGate = firstSession;
    // The first currentSession call, from the launch decision, returns at once; the second, from
    // the unlock it starts, waits on the Waker.
    account->sessionGateCall = 2;
    build();
    // Two calls mean the first unlock is now parked on its session.
    ASSERT_TRUE(waitUntil([&] { return account->calls.count("currentSession") == 2; }, 2000));
    box->relock();

    // A second sign-in unlocks all the way while the first still waits for
    // its session.
    auto unlocking = box->handleAuthenticated();
    ASSERT_TRUE(waitUntil([&] { return onboarding->calls.count("showIfNeeded") == 1; }, 2000));
    ASSERT_TRUE(box->isUnlocked());
    const QStringList before = onboarding->calls;

    // Releasing the first session must add no onboarding call: the overtaken unlock stops even
    // though the box is unlocked by the newer one.
    firstSession->fire(true);
    fence();
    EXPECT_EQ(onboarding->calls, before) << "the overtaken unlock went on after the newer one";
    EXPECT_TRUE(box->isUnlocked());
}

TEST_F(AppStateBoxTest, AnUnlockDecidesOnSetUpOnlyOnceTheDeviceListIsKnown)
{
    // Just after start the sound server's list is not read yet, though the
    // computer has a microphone.
    audioDevices = std::make_shared<FakeAudioDevices>();
    audioDevices->plug(FakeAudioDevices::device("desk", "Desk Mic"));
    // The fake has a microphone plugged in but reports its list as unread, as just after start.
    audioDevices->setListKnown(false);
    account->session = ScriptedAccountService::confirmed();
    build();
    fence();
    EXPECT_FALSE(onboarding->calls.contains("showIfNeeded")) << "decided on a list not read yet";
    audioDevices->setListKnown(true);
    ASSERT_TRUE(waitUntil([&] { return onboarding->calls.contains("showIfNeeded"); }, 2000));
    // Once the list is known the microphone permission reads as authorized for the unlock that
    // follows.
    EXPECT_EQ(box->environment().permissions()->status(Permission::microphone), PermissionStatus::authorized);
    box.reset();

    // A list that never comes holds the unlock for a few seconds at most.
    onboarding->calls.clear();
    audioDevices->setListKnown(false);
    build();
    fence();
    EXPECT_FALSE(onboarding->calls.contains("showIfNeeded"));
    // Advancing the fake clock by three seconds passes the wait's limit, after which the unlock
    // goes on without the list.
    clock->advance(seconds(3));
    ASSERT_TRUE(waitUntil([&] { return onboarding->calls.contains("showIfNeeded"); }, 2000));
}

TEST_F(AppStateBoxTest, BillingLinksActOnlyWhileSignedInAndOtherLinksGoToSignIn)
{
    build();
    // The launch decision is over once it has shown the sign-in window.
    ASSERT_TRUE(waitUntil([&] { return auth->isWindowVisible(); }, 2000));
    int returned = 0, cancelled = 0;
    auto t1 = center.addObserver(AppStateBox::checkoutReturned, [&](const Notification &) { ++returned; });
    auto t2 = center.addObserver(AppStateBox::checkoutCancelled, [&](const Notification &) { ++cancelled; });
    int opens = 0;
    auto t0 = center.addObserver(AppStateBox::openSettingsRequested, [&](const Notification &) { ++opens; });
    // While signed out a billing link posts nothing, raises no pending upgrade or checkout and
    // opens no window.
    box->route(QUrl("io.solvane.app://billing/success"));
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(box->settingsDeepLink().pendingUpgrade()) << "a signed-out billing link raises nothing";
    EXPECT_FALSE(box->settingsDeepLink().checkoutPending());
    EXPECT_EQ(settings->shows, 0);

    account->session = ScriptedAccountService::confirmed();
    auth->viewModel(); // the window is open from launch
    auto task = box->handleAuthenticated();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked(); }, 2000));
    QStringList order;
    auto t3 = center.addObserver(AppStateBox::openSettingsRequested, [&](const Notification &) { order << "open"; });
    auto t4 = center.addObserver(AppStateBox::checkoutReturned, [&](const Notification &) { order << "returned"; });
    box->route(QUrl("io.solvane.app://billing/success"));
    // Signed in, the success link posts checkoutReturned before openSettingsRequested, and leaves
    // the upgrade and checkout pending for the next window.
    EXPECT_EQ(order, (QStringList{"returned", "open"}));
    EXPECT_TRUE(box->settingsDeepLink().pendingUpgrade());
    EXPECT_TRUE(box->settingsDeepLink().checkoutPending()) << "the next window follows the upgrade";
    box->route(QUrl("io.solvane.app://billing/cancel"));
    // billing/other matches neither case, so after both routes only the one cancel has been
    // posted.
    box->route(QUrl("io.solvane.app://billing/other"));
    EXPECT_EQ(cancelled, 1);

    // An account link nobody asked for changes nothing.
    account->pendingCallback = false;
    box->route(QUrl("io.solvane.app://auth-callback?code=forged"));
    fence();
    EXPECT_TRUE(account->calls.filter("handleOAuthCallback").isEmpty());
    EXPECT_TRUE(box->isUnlocked());
}

TEST_F(AppStateBoxTest, TheRootBuildsTheBackendsAccountProfileSyncAndBillingUnlessPassedIn)
{
    build();
    // By default the box uses the fixture's profile sync and builds its own billing service of the
    // Supabase type.
    EXPECT_EQ(box->environment().profileSync(), profileSync);
    EXPECT_TRUE(std::dynamic_pointer_cast<SupabaseBillingService>(box->environment().billingService()));
    box.reset();

    rootBuildsAccount = true;
    // A billing service passed in is used as given, here one that fails as offline, while the
    // account and profile sync are built by the box.
    billingService = std::make_shared<StubBillingService>(BillingError::offline());
    build();
    fence();
    EXPECT_TRUE(std::dynamic_pointer_cast<SupabaseAccountService>(box->environment().accountService()));
    EXPECT_TRUE(std::dynamic_pointer_cast<SupabaseProfileSyncService>(box->environment().profileSync()));
    EXPECT_EQ(box->environment().billingService(), billingService);
}

TEST(DeepLinkRouterTest, LinksWaitForTheHandlerInArrivalOrder)
{
    DeepLinkRouter router;
    router.handle(QUrl("io.solvane.app://a"));
    router.handle(QUrl("io.solvane.app://b"));
    QStringList seen;
    // Setting the handler replays the queued links in arrival order before later links reach it
    // directly.
    router.setHandler([&](const QUrl &url) { seen << url.host(); });
    router.handle(QUrl("io.solvane.app://c"));
    EXPECT_EQ(seen, (QStringList{"a", "b", "c"}));
    // Clearing the handler puts the router back to queueing, so d waits and one link is pending.
    router.setHandler(nullptr);
    router.handle(QUrl("io.solvane.app://d"));
    EXPECT_EQ(router.pendingCount(), 1);
}

TEST_F(AppStateBoxTest, AdmissionFollowsThePopupsOccupancy)
{
    build();
    const QPointF anchor(40, 50);
    popup->occupancyNow = PopupOccupancy::free();
    EXPECT_TRUE(box->mayStartSession(anchor));
    popup->occupancyNow = PopupOccupancy::recording();
    EXPECT_FALSE(box->mayStartSession(anchor));
    // Refusing while recording shows no note; refusing while working notes why, at the anchor
    // passed in.
    EXPECT_TRUE(hud->notes.isEmpty());
    popup->occupancyNow = PopupOccupancy::working();
    EXPECT_FALSE(box->mayStartSession(anchor));
    EXPECT_EQ(hud->notes.last(), "Still writing your last message");
    EXPECT_EQ(hud->noteAnchors.back(), anchor);

    // A held reply admits the new session: the reply is put on the clipboard and the note names
    // the app, with no anchor.
    popup->occupancyNow = PopupOccupancy::waiting("the held reply", QString("Notes"));
    EXPECT_TRUE(box->mayStartSession(anchor));
    EXPECT_EQ(clipboard->content(), PasteboardContent::fromText("the held reply"));
    EXPECT_EQ(hud->notes.last(), "Your Notes reply is on the clipboard");
    EXPECT_FALSE(hud->noteAnchors.back().has_value());
    // A held reply with a card number in it is marked for clipboard managers.
    popup->occupancyNow = PopupOccupancy::waiting("card 4111 1111 1111 1111", std::nullopt);
    EXPECT_TRUE(box->mayStartSession(anchor));
    // The clipboard content carries the password-manager hint type with the value secret alongside
    // the text.
    ASSERT_TRUE(clipboard->content().data("x-kde-passwordManagerHint"));
    EXPECT_EQ(*clipboard->content().data("x-kde-passwordManagerHint"), "secret");
    // Without an app name the note falls back to a generic wording.
    EXPECT_EQ(AppStateBox::waitingNote(std::nullopt), "Your last reply is on the clipboard");
}

TEST_F(AppStateBoxTest, GesturesReachTheirCoordinatorsOnlyWhileUnlocked)
{
    build();
    test::await(box->handleGesture(GestureTrigger::tap));
    // While locked a tap reaches no coordinator at all.
    EXPECT_TRUE(ask->calls.isEmpty());

    account->session = ScriptedAccountService::confirmed();
    test::await(box->handleAuthenticated());
    test::await(box->handleGesture(GestureTrigger::tap));
    EXPECT_EQ(ask->calls, QStringList{"text:1"});
    popup->upHere = true;
    test::await(box->handleGesture(GestureTrigger::tap)); // the pill is up here: nothing
    // Neither the tap with the pill up here nor the audio gesture adds a call, so the count stays
    // at the first text ask.
    test::await(box->handleGesture(GestureTrigger::audioBegin));
    EXPECT_EQ(ask->calls.size(), 1);
}

// The password gate is asked by the gesture watcher itself, before a tap
// takes the keyboard: a tap while a password field has the focus takes no
// hold, so what is typed next reaches the field as typed. Refusing the pill
// later would be too late: the keys of that moment would be held.
TEST_F(AppStateBoxTest, ATapInAPasswordFieldTakesNoHold)
{
    keyboardHold = std::make_shared<FakeKeyboardHold>();
    const AccessibleElement app = accessibility->addApplication(77, QStringLiteral("login"));
    FakeAccessibility::Node field;
    field.role = AccessibleRole::passwordText;
    const AccessibleElement password = accessibility->addElement(app, field);
    // The same node is reused with its role changed, giving the app one password field and one
    // plain text field.
    field.role = AccessibleRole::text;
    const AccessibleElement name = accessibility->addElement(app, field);
    workspace->addApplication(RunningApplication{77, 0x600001, QStringLiteral("login"), QStringLiteral("Login"), {},
                                                 QStringLiteral("login"), QStringLiteral("Login")});
    workspace->setFrontmost(77);
    account->session = ScriptedAccountService::confirmed();
    build();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked() && keyMonitor && keyMonitor->isMonitoring(); }, 2000));
    // A press and release of Control, then a second of fake time and a fence so the single tap is
    // acted on before the checks.
    const auto tap = [&] {
        keyMonitor->sendFlags(ModifierFlag::control);
        keyMonitor->sendFlags(0);
        clock->advance(std::chrono::seconds(1));
        fence();
    };

    accessibility->setFocus(password);
    // The fence lets the focus change reach the box before the tap is sent.
    fence();
    tap();
    // On failure the hold's log is printed to show what was taken.
    EXPECT_TRUE(keyboardHold->log.isEmpty()) << keyboardHold->log.join(' ').toStdString();

    accessibility->setFocus(name);
    fence();
    tap();
    EXPECT_TRUE(keyboardHold->log.contains("take")) << "a tap elsewhere takes the keyboard for the pill";
}

// The second press of a double tap starts reading the selection for the
// rewrite at once, before the key goes up.
TEST_F(AppStateBoxTest, TheSecondPressOfADoubleTapPreparesTheCapture)
{
    account->session = ScriptedAccountService::confirmed();
    build();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked() && keyMonitor && keyMonitor->isMonitoring(); }, 2000));
    keyMonitor->sendFlags(ModifierFlag::control);
    keyMonitor->sendFlags(0);
    // A hundred milliseconds later the second press still counts as part of a double tap.
    clock->advance(std::chrono::milliseconds(100));
    fence();
    EXPECT_EQ(bridge->prepareCount, 0) << "prepared at the first tap";
    keyMonitor->sendFlags(ModifierFlag::control);
    fence();
    // The failure messages state the wrong outcome each check guards against.
    EXPECT_EQ(bridge->prepareCount, 1) << "not prepared at the second press";
    keyMonitor->sendFlags(0);
    // Releasing the key and advancing time lets the double tap finish before the test ends.
    clock->advance(std::chrono::seconds(1));
    fence();
}

TEST_F(AppStateBoxTest, StatusesDriveTheIconTheUsageNotificationAndToasts)
{
    build();
    int usage = 0;
    auto token = center.addObserver(AppStateBox::usageDidChange, [&](const Notification &) { ++usage; });
    // A success posts usageDidChange once and leaves the icon idle; an error sets the error icon
    // and shows its message as a toast.
    box->handleStatus(RewriteStatus::success());
    EXPECT_EQ(usage, 1);
    EXPECT_EQ(menubar->currentStatus(), MenubarStatus::idle);
    box->handleStatus(RewriteStatus::error("Couldn't reach Solvane. Check your connection."));
    EXPECT_EQ(menubar->currentStatus(), MenubarStatus::error);
    ASSERT_TRUE(menubar->toastPanel().isVisible());
    EXPECT_EQ(menubar->toastPanel().view()->toast().message, "Couldn't reach Solvane. Check your connection.");

    // Statuses the ask coordinator emits reach the menu bar without handleStatus, so the icon is
    // polled back to idle.
    ask->statusIn.push(RewriteStatus::idle());
    EXPECT_TRUE(waitUntil([&] { return menubar->currentStatus() == MenubarStatus::idle; }, 2000));
}

TEST_F(AppStateBoxTest, MenuActionsRespectTheLock)
{
    build();
    // The launch decision is over once it has shown the sign-in window.
    ASSERT_TRUE(waitUntil([&] { return auth->isWindowVisible(); }, 2000));
    box->handleMenuAction(MenubarAction::showOnboarding);
    box->handleMenuAction(MenubarAction::openSettings);
    EXPECT_TRUE(onboarding->calls.filter("showForced").isEmpty());
    EXPECT_FALSE(box->settingsDeepLink().pendingSettings());
    // Support and quit act even while locked: one link opened, one quit.
    box->handleMenuAction(MenubarAction::talkToSupport);
    box->handleMenuAction(MenubarAction::quit);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(quits, 1);

    account->session = ScriptedAccountService::confirmed();
    test::await(box->handleAuthenticated());
    box->handleMenuAction(MenubarAction::showOnboarding);
    EXPECT_EQ(onboarding->calls.filter("showForced").size(), 1);
    box->handleMenuAction(MenubarAction::openSettings);
    EXPECT_TRUE(box->settingsDeepLink().pendingSettings());
}

TEST_F(AppStateBoxTest, TheUsersMaskingSettingsApplyToEveryCompletion)
{
    build();
    PrivacyPreferences strict = preferences->privacy();
    strict.level = MaskingLevel::strict;
    preferences->setPrivacy(strict);
    account->session = ScriptedAccountService::confirmed();
    // An empty event stream lets the completion request go out and end without content.
    http->enqueueStatus(200, "data: [DONE]\n\n");
    CompletionRequest request(ProxyMode::askText, "Plan the trip to Lisbon");
    auto stream = box->environment().aiClient()->complete(request);
    ASSERT_TRUE(waitUntil([&] { return !http->requests().empty(); }, 2000));
    const QJsonObject body = QJsonDocument::fromJson(http->requests().front().body).object();
    // Under strict masking the place name in the prompt does not appear in the intent field of the
    // body sent.
    EXPECT_FALSE(body.value("intent").toString().contains("Lisbon")) << body.value("intent").toString().toStdString();
}

} // namespace
