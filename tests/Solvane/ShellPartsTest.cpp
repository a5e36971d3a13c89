// The shell's parts on their own: each over the few services it is given,
// built from fakes, and a state the test sets; no composition root.
#include "Account/ScriptedAccountService.h"
#include "Account/StubProfileSyncService.h"
#include "Fence.h"
#include "SelectionHint/SelectionHint.h"
#include "Updates/UpdaterController.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/SteppingClock.h"
#include "Foundation/TestClock.h"
#include "MenubarUI/MenubarController.h"
#include "Onboarding/AuthCoordinator.h"
#include "Onboarding/ScriptedPermissionChecker.h"
#include "Onboarding/WebAuthenticating.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Platform/Accessibility/FakeAccessibility.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"
#include "Platform/KeyEvents/FakeKeyboardHold.h"
#include "Platform/Keychain/FakeKeychain.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Workspace/FakeWorkspace.h"
#include "Preferences/Preferences.h"
#include "Settings/SettingsBannerStore.h"
#include "Settings/SettingsDeepLink.h"
#include "ShellFakes.h"
#include "Solvane/CommunicationLanguageCache.h"
#include "Solvane/MenuActions.h"
#include "Solvane/ObserverLoops.h"
#include "Solvane/SignInGate.h"
#include "Solvane/TriggerDispatch.h"
#include "TestSupport.h"
#include "TextBridge/PasswordFieldFocus.h"

#include <QAction>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;
using namespace std::chrono_literals;

namespace {

// Builds each shell part directly from the fakes below. The four Services helpers hand out the
// same shared fakes, so what one part does is read off objects another part also sees. state is
// the single ShellState every part is given. Tests flip its fields (isUnlocked, sidebarEnabled,
// fieldIconEnabled) directly instead of going through the gate.
class ShellPartsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        accessibility->setTrusted(true);
        workspace->setOwnProcessId(4242);
    }

    SignInGate::Services gateServices()
    {
        SignInGate::Services s;
        s.account = account;
        s.auth = auth;
        s.menubar = menubar;
        s.preferences = preferences;
        s.onboarding = onboarding;
        s.permissions = permissions;
        s.gestures = gestures;
        s.shortcuts = shortcuts;
        s.leftEdge = leftEdge;
        s.sidePanel = sidePanel;
        s.settingsDeepLink = deepLink;
        s.settingsWindow = settings;
        return s;
    }

    // Each call builds a new SelectionHint over the shared workspace, accessibility and clock.
    // keyboardHold, passwordField and showSignIn are left unset for the tests that need them to
    // fill in.
    TriggerDispatch::Services dispatchServices()
    {
        TriggerDispatch::Services s;
        s.clock = clock;
        s.workspace = workspace;
        s.accessibility = accessibility;
        s.clipboard = clipboard;
        s.popup = popup;
        s.ask = ask;
        s.rewrite = rewrite;
        s.hud = hud;
        s.selectionHint = std::make_shared<SelectionHint>(workspace, accessibility, clock);
        return s;
    }

    MenuActions::Services menuServices()
    {
        MenuActions::Services s;
        s.menubar = menubar;
        s.auth = auth;
        s.onboarding = onboarding;
        s.settingsDeepLink = deepLink;
        s.settingsBanner = banner;
        // Every URL opened through the menu is logged and reported as opened; quit only counts.
        s.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        s.quit = [this] { ++quits; };
        return s;
    }

    ObserverLoops::Services loopServices()
    {
        ObserverLoops::Services s;
        s.clock = clock;
        s.workspace = workspace;
        s.accessibility = accessibility;
        s.menubar = menubar;
        // Shares ownership with menubar while pointing at its ToastPresenting side, so toasts and
        // the tray are one object.
        s.toasts = std::shared_ptr<ToastPresenting>(menubar, menubar.get());
        // Reads the field on each call, so a test can change showFieldIcon after the loops are
        // built.
        s.showFieldIcon = [this] { return showFieldIcon; };
        s.shortcuts = shortcuts;
        s.gestures = gestures;
        s.fieldIcon = fieldIcon;
        s.sidePanel = sidePanel;
        s.leftEdge = leftEdge;
        s.rewrite = rewrite;
        s.ask = ask;
        return s;
    }

    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakePasteboard> clipboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(
        defaults, KeychainStore("io.solvane.app", "openrouter-api-key", std::make_shared<FakeKeychain>()));
    std::shared_ptr<ScriptedAccountService> account = std::make_shared<ScriptedAccountService>();
    FakeCompositorStatus compositor{false};
    std::shared_ptr<AuthCoordinator> auth =
        std::make_shared<AuthCoordinator>(account, std::make_shared<UnavailableWebAuth>(), clock, compositor,
                                          DesktopScreens{});
    std::shared_ptr<MenubarController> menubar =
        std::make_shared<MenubarController>(MenubarController::AboutInfo{"1.0", "abc"}, clock, DesktopScreens{}, false);
    std::shared_ptr<FakeOnboarding> onboarding = std::make_shared<FakeOnboarding>();
    std::shared_ptr<ScriptedPermissionChecker> checker = std::make_shared<ScriptedPermissionChecker>();
    // The store answers from checker; a test changes checker's answers and calls refresh to make a
    // change seen.
    std::shared_ptr<PermissionStatusStore> permissions = std::make_shared<PermissionStatusStore>(checker, clock);
    std::shared_ptr<RecordingGestures> gestures = std::make_shared<RecordingGestures>();
    std::shared_ptr<RecordingShortcuts> shortcuts = std::make_shared<RecordingShortcuts>();
    std::shared_ptr<RecordingLeftEdge> leftEdge = std::make_shared<RecordingLeftEdge>();
    std::shared_ptr<RecordingSidePanel> sidePanel = std::make_shared<RecordingSidePanel>();
    std::shared_ptr<RecordingFieldIcon> fieldIcon = std::make_shared<RecordingFieldIcon>();
    std::shared_ptr<SettingsDeepLink> deepLink = std::make_shared<SettingsDeepLink>();
    std::shared_ptr<SettingsBannerStore> banner = std::make_shared<SettingsBannerStore>();
    std::shared_ptr<CountingSettingsWindow> settings = std::make_shared<CountingSettingsWindow>();
    std::shared_ptr<FakePopup> popup = std::make_shared<FakePopup>();
    std::shared_ptr<FakeAsk> ask = std::make_shared<FakeAsk>();
    std::shared_ptr<NoteHUD> hud = std::make_shared<NoteHUD>();
    std::shared_ptr<FakeRewrite> rewrite = std::make_shared<FakeRewrite>();
    bool showFieldIcon = false;
    std::shared_ptr<ProfileSyncService> profileSync =
        std::make_shared<StubProfileSyncService>(UserProfile{}, StylePreferences{});
    NotificationCenter center;
    QList<QUrl> opened;
    int quits = 0;
    // Starts locked; tests that need a session set isUnlocked or unlock through the gate.
    ShellState state;
};

TEST_F(ShellPartsTest, TheGateRunsItsStepsOncePerUnlockAndARelockStopsWhatTheUnlockStarted)
{
    QStringList steps;
    // The two steps are the bootstrap, run once per unlock, and the forget step, run once per
    // relock. Each step logs its name into steps.
    SignInGate gate(gateServices(), state,
                    {[&]() -> QCoro::Task<void> {
                         steps << "bootstrap";
                         co_return;
                     },
                     [&] { steps << "forget"; }});
    QList<bool> changes;
    QObject::connect(&gate, &SignInGate::unlockedChanged, [&](bool unlocked) { changes << unlocked; });

    // Nothing is unlocked yet, so this relock must run no forget step, tear nothing down and
    // unregister nothing.
    gate.relock();
    EXPECT_TRUE(steps.isEmpty()) << "a locked gate has nothing to relock";
    EXPECT_EQ(settings->tearDowns, 0);
    EXPECT_EQ(shortcuts->unregisterAlls, 0);

    // A confirmed session makes the unlock go through. needed makes it both show onboarding and
    // offer set-up in the tray.
    account->session = ScriptedAccountService::confirmed();
    onboarding->needed = true;
    test::await(gate.handleAuthenticated());
    EXPECT_TRUE(state.isUnlocked);
    EXPECT_TRUE(onboarding->calls.contains("user:" + ScriptedAccountService::confirmed().userID));
    EXPECT_TRUE(onboarding->calls.contains("showIfNeeded"));
    EXPECT_TRUE(menubar->onboardingItem()->isVisible()) << "set-up is needed: the tray offers it";
    test::await(gate.handleAuthenticated()); // already unlocked: only the sign-in window's hand-off
    EXPECT_EQ(steps, QStringList{"bootstrap"});

    // A pending upgrade destination the relock has to drop, checked at the end.
    deepLink->requestUpgrade();
    gate.relock();
    // The second relock finds the gate already locked. steps gains only one "forget", and changes
    // only one false.
    gate.relock();
    EXPECT_EQ(steps, (QStringList{"bootstrap", "forget"}));
    EXPECT_EQ(changes, (QList<bool>{true, false}));
    EXPECT_FALSE(state.isUnlocked);
    EXPECT_EQ(state.unlockGeneration, 2u);
    // One "user:none": the first relock cleared the user, and neither no-op relock did.
    EXPECT_EQ(onboarding->calls.count("user:none"), 1);
    EXPECT_FALSE(menubar->onboardingItem()->isVisible());
    EXPECT_TRUE(menubar->signInItem()->isVisible());
    EXPECT_EQ(shortcuts->unregisterAlls, 1);
    // The unlock stopped the signed-out watch (its bootstrap here starts no
    // gestures); the relock stops the gestures and watches while signed out.
    EXPECT_EQ(gestures->calls, (QStringList{"stop", "stop", "configure", "start"}));
    EXPECT_EQ(leftEdge->stops, 1);
    EXPECT_EQ(sidePanel->hides, 1);
    EXPECT_FALSE(deepLink->pendingUpgrade()) << "a destination carried over to the next user";
    EXPECT_EQ(settings->tearDowns, 1);
    // The relock brings the sign-in window up again.
    EXPECT_TRUE(auth->isWindowVisible());
}

TEST_F(ShellPartsTest, ARelockDuringTheFirstStepEndsTheUnlockThere)
{
    // The first step needs the gate it belongs to, so it reaches it through a pointer set once the
    // gate exists.
    SignInGate *gatePtr = nullptr;
    SignInGate gate(gateServices(), state, {[&]() -> QCoro::Task<void> {
                                                // Relocks while the unlock is still in its first
                                                // step. The unlock must then stop there: no user is
                                                // set and no onboarding is shown.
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

// The gate watches the permissions for Accessibility only while a session
// waits for it: a grant starts the gestures once, and after a relock a grant
// starts nothing.
TEST_F(ShellPartsTest, TheGateWaitsForAccessibilityOnlyWhileUnlocked)
{
    SignInGate gate(gateServices(), state, {[]() -> QCoro::Task<void> { co_return; }, [] {}});
    account->session = ScriptedAccountService::confirmed();
    // Sets Accessibility's answer and refreshes the store, so the gate sees each change before the
    // next line.
    auto grant = [&](PermissionStatus status) {
        checker->answers[Permission::accessibility] = status;
        permissions->refresh();
    };

    test::await(gate.handleAuthenticated());
    ASSERT_TRUE(state.isUnlocked);
    // Drops the "stop" the unlock itself logged, so only the wait's effect is compared.
    gestures->calls.clear();
    gate.startGesturesWhenAccessibilityGranted(GestureKinds{});
    EXPECT_EQ(gestures->calls, QStringList{"start"}) << "granted already: the gestures start at once";

    gestures->calls.clear();
    grant(PermissionStatus::denied);
    gate.startGesturesWhenAccessibilityGranted(GestureKinds{});
    EXPECT_TRUE(gestures->calls.isEmpty());
    grant(PermissionStatus::authorized);
    EXPECT_EQ(gestures->calls, QStringList{"start"});
    // A second denial and grant add nothing: the wait ends with the first grant.
    grant(PermissionStatus::denied);
    grant(PermissionStatus::authorized);
    EXPECT_EQ(gestures->calls, QStringList{"start"}) << "the wait outlived the grant it was for";

    // The relock ends the wait, also for the next session (whose bootstrap
    // here starts no gestures).
    grant(PermissionStatus::denied);
    gate.startGesturesWhenAccessibilityGranted(GestureKinds{});
    gate.relock();
    gestures->calls.clear();
    grant(PermissionStatus::authorized);
    EXPECT_TRUE(gestures->calls.isEmpty()) << "a grant after the relock started the gestures";
    grant(PermissionStatus::denied);
    // A new session with Accessibility still denied; its bootstrap starts no gestures and sets up
    // no wait.
    test::await(gate.handleAuthenticated());
    ASSERT_TRUE(state.isUnlocked);
    gestures->calls.clear();
    grant(PermissionStatus::authorized);
    EXPECT_TRUE(gestures->calls.isEmpty()) << "the last session's wait started the gestures";
}

TEST_F(ShellPartsTest, DispatchSendsEachTriggerToItsCoordinatorUnlessThePopupIsBusy)
{
    TriggerDispatch dispatch(dispatchServices(), state);
    const QPointF anchor(10, 20);
    // The gate is still locked here, yet both hot-key actions go through: popupPrompt opens text
    // ("text:0") and screenshotPopup opens voice. Only handleGesture checks isUnlocked.
    test::await(dispatch.dispatch(ShortcutAction::popupPrompt, anchor));
    test::await(dispatch.dispatch(ShortcutAction::screenshotPopup, anchor));
    EXPECT_EQ(ask->calls, (QStringList{"text:0", "voice"}));
    EXPECT_EQ(ask->anchors.back(), anchor);

    ask->calls.clear();
    // Locked, the same dispatch turns gestures away.
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    test::await(dispatch.handleGesture(GestureTrigger::quickRewrite));
    EXPECT_TRUE(ask->calls.isEmpty()) << "a gesture that raced a relock went through";
    EXPECT_TRUE(rewrite->starts.isEmpty()) << "a gesture that raced a relock went through";
    // Clears whatever notes the locked gestures left, so the later busy notes are compared alone.
    hud->notes.clear();
    state.isUnlocked = true;
    // Unlocked, a tap goes through startTapText and reads "text:1". A double tap starts an instant
    // rewrite.
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    EXPECT_EQ(ask->calls, QStringList{"text:1"});
    test::await(dispatch.handleGesture(GestureTrigger::quickRewrite));
    EXPECT_EQ(rewrite->starts, QList<ShortcutAction>{ShortcutAction::instantRewrite});

    // A double tap while the pill has the keyboard is for the selection in
    // the window behind it: the pill makes way before the rewrite copies.
    popup->upHere = true;
    popup->hasKeyboard = true;
    std::optional<qsizetype> startsWhenGivenBack;
    // Records how many rewrites had started when the pill was asked to give the keyboard back. 1
    // means only the earlier rewrite, so the give-back came first.
    popup->onGiveBack = [&] { startsWhenGivenBack = rewrite->starts.size(); };
    test::await(dispatch.handleGesture(GestureTrigger::quickRewrite));
    EXPECT_EQ(startsWhenGivenBack, 1) << "the pill was not asked to make way before the copy";
    EXPECT_EQ(rewrite->starts.size(), 2);
    EXPECT_FALSE(popup->upHere);
    popup->onGiveBack = nullptr;

    // A busy popup turns the triggers away with a note.
    popup->occupancyNow = PopupOccupancy::working();
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    test::await(dispatch.handleGesture(GestureTrigger::quickRewrite));
    // One ask call and two rewrite starts, as before: both triggers were refused, each with one
    // busy note.
    EXPECT_EQ(ask->calls.size(), 1);
    EXPECT_EQ(rewrite->starts.size(), 2);
    EXPECT_EQ(hud->notes, (QStringList{TriggerDispatch::busyNote(), TriggerDispatch::busyNote()}));

    // A reply still waiting for its field goes to the clipboard, and the new
    // session may start.
    popup->occupancyNow = PopupOccupancy::waiting(QStringLiteral("the held reply"), QStringLiteral("Mail"));
    // A waiting reply does not block. mayStartSession answers true, puts the held reply on the
    // clipboard and leaves a note naming the application it waited for.
    EXPECT_TRUE(dispatch.mayStartSession(anchor));
    EXPECT_EQ(test::await(clipboard->readString()), std::optional<QString>(QStringLiteral("the held reply")));
    EXPECT_EQ(hud->notes.back(), TriggerDispatch::waitingNote(QStringLiteral("Mail")));
}

// Signed out, the gestures are watched only to say why they do nothing: a
// tap, a double tap or a hold in another application says that the user
// must sign in and brings the sign-in window up; nothing is asked, no
// keyboard is taken. Over our own windows (the sign-in window in front) it
// says nothing.
TEST_F(ShellPartsTest, GesturesWhileSignedOutAskTheUserToSignIn)
{
    auto services = dispatchServices();
    int signIns = 0;
    // Counts how often the dispatch brings the sign-in window up.
    services.showSignIn = [&] { ++signIns; };
    TriggerDispatch dispatch(services, state);
    ASSERT_FALSE(state.isUnlocked);
    // Locked, the dispatch never takes the keyboard. It waits out a double tap, so a tap followed
    // by a second one says its note once.
    EXPECT_FALSE(dispatch.mayTakeKeyboard());
    EXPECT_TRUE(dispatch.shouldWaitForDoubleTap()) << "a double tap would say it twice";

    // The front application is another process (pid 1001), not the shell's own (4242).
    workspace->addApplication(RunningApplication{1001, 0x400001, {}, {}, {}, QStringLiteral("writer"), QStringLiteral("Writer")});
    workspace->setFrontmost(1001);
    struct Case
    {
        GestureTrigger trigger;
        bool says;
    };
    // Only triggers that start something speak: a tap, a double tap and the start of a hold. The
    // end and cancel of a hold say nothing and open nothing.
    for (const Case &c : {Case{GestureTrigger::tap, true}, Case{GestureTrigger::quickRewrite, true},
                          Case{GestureTrigger::audioBegin, true}, Case{GestureTrigger::audioEnd, false},
                          Case{GestureTrigger::audioCancel, false}}) {
        hud->notes.clear();
        const int before = signIns;
        test::await(dispatch.handleGesture(c.trigger));
        EXPECT_EQ(hud->notes, c.says ? QStringList{TriggerDispatch::signedOutNote()} : QStringList{}) << int(c.trigger);
        EXPECT_EQ(signIns, before + (c.says ? 1 : 0)) << int(c.trigger);
    }
    EXPECT_TRUE(ask->calls.isEmpty());
    EXPECT_TRUE(rewrite->starts.isEmpty());

    hud->notes.clear();
    // Pid 4242 is the shell's own process from SetUp, so this front window is one of the shell's.
    workspace->addApplication(RunningApplication{4242, 0x500001, {}, {}, {}, QStringLiteral("io.solvane.app"), QStringLiteral("Solvane")});
    workspace->setFrontmost(4242);
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    EXPECT_TRUE(hud->notes.isEmpty()) << "our own window in front already asks for the sign-in";
}

// The signed-out watch runs while the gate is locked, from the start and
// after each relock, never while unlocked; an unlock stops it.
TEST_F(ShellPartsTest, TheGateWatchesGesturesWhileSignedOut)
{
    SignInGate gate(gateServices(), state, {[]() -> QCoro::Task<void> { co_return; }, [] {}});
    // Locked from the start, the watch configures the gestures and starts them.
    gate.watchWhileSignedOut();
    EXPECT_EQ(gestures->calls, (QStringList{"configure", "start"}));
    account->session = ScriptedAccountService::confirmed();
    gestures->calls.clear();
    test::await(gate.handleAuthenticated());
    ASSERT_TRUE(state.isUnlocked);
    EXPECT_EQ(gestures->calls, QStringList{"stop"});
    // Unlocked, a second call leaves the gestures alone; the list still holds only the unlock's
    // "stop".
    gate.watchWhileSignedOut();
    EXPECT_EQ(gestures->calls, QStringList{"stop"}) << "signed in, the watch is the session's";
    gestures->calls.clear();
    gate.relock();
    // The relock stops the session's gestures, then restarts the signed-out watch with configure
    // and start.
    EXPECT_EQ(gestures->calls, (QStringList{"stop", "configure", "start"}));
}

TEST_F(ShellPartsTest, ARewriteInASlowApplicationStillShowsAtItsField)
{
    // Each answer takes 50 ms: the field's place takes longer than one
    // quick probe, well within the wait of the copy beside it.
    constexpr qint32 pid = 5100;
    // A window tree for one application: a frame holding a focused, editable text field. The field
    // has "hello" selected (range 0 to 5) and a caret box near its top-left corner.
    const AccessibleElement application = accessibility->addApplication(pid, QStringLiteral("Editor"));
    FakeAccessibility::Node frame;
    frame.role = AccessibleRole::frame;
    frame.frame = QRect(0, 0, 1000, 800);
    const AccessibleElement window = accessibility->addElement(application, frame);
    accessibility->setWindow(window, true);
    FakeAccessibility::Node text;
    text.role = AccessibleRole::text;
    text.frame = QRect(100, 300, 400, 120);
    text.text = QStringLiteral("hello world");
    text.selection = TextRange{0, 5};
    text.settable = true;
    text.states = AccessibleStates{AccessibleState::editable, AccessibleState::focusable, AccessibleState::focused};
    text.rangeBounds = QRect(104, 302, 1, 16);
    accessibility->setFocus(accessibility->addElement(window, text));
    RunningApplication editor;
    editor.pid = pid;
    editor.window = 0x3a00007;
    editor.name = QStringLiteral("Editor");
    workspace->addApplication(editor);
    workspace->setFrontmost(pid);

    auto slow = std::make_shared<SteppingClock>();
    // Every accessibility call spends 50 ms on the stepping clock instead of waiting. Handing that
    // clock to the dispatch makes its timeouts count the same cost.
    accessibility->setCallCost(50ms, [slow](Duration d) { slow->spend(d); });
    TriggerDispatch::Services services = dispatchServices();
    services.clock = slow;
    TriggerDispatch dispatch(services, state);
    state.isUnlocked = true;
    const TimePoint started = slow->now();
    test::await(dispatch.handleGesture(GestureTrigger::quickRewrite));
    // The quick rewrite hands over its anchor as an unresolved task rather than a point.
    ASSERT_EQ(rewrite->probes.size(), 1u);
    // Awaiting the handed-over task is what runs the probing, so the clock advances here.
    const std::optional<QPointF> anchor = test::await(std::move(rewrite->probes.front()));
    // More than 400 ms means more than eight 50 ms calls were made to find the field.
    EXPECT_GT(slow->now() - started, 400ms) << "the application answered faster than this test means";
    ASSERT_TRUE(anchor) << "the status display goes to the top of the screen";
    // The accepted area spans x 100 to 500 and y 250 to 420: the field's frame (y 300 to 420) plus
    // 50 above its top edge.
    EXPECT_TRUE(QRectF(100, 250, 400, 170).contains(*anchor)) << anchor->x() << "," << anchor->y();
}

// A tap while the pill is up where the user is: a pill that takes typing
// takes the keyboard; one that only says how the last request ended ("Copied
// — paste with Ctrl+V", a failure) gives way to a new pill, so taps keep
// working after any outcome.
TEST_F(ShellPartsTest, ATapOverAPillShowingAnOutcomeOpensANewOne)
{
    state.isUnlocked = true;
    TriggerDispatch dispatch(dispatchServices(), state);
    // A pill is up with no outcome shown: a tap should only hand it the keyboard.
    popup->upHere = true;
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    EXPECT_EQ(popup->keyboardTakes, 1);
    EXPECT_EQ(popup->dismissals, 0);
    EXPECT_TRUE(ask->calls.isEmpty());

    // Now the pill shows an outcome: the tap dismisses it and opens a new text session instead of
    // taking the keyboard.
    popup->outcome = true;
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    EXPECT_EQ(popup->keyboardTakes, 1);
    EXPECT_EQ(popup->dismissals, 1);
    EXPECT_EQ(ask->calls, QStringList{"text:1"});
}

// A tap while a password field has the focus (a shortcut begun and
// abandoned makes one) takes no keyboard and opens no pill: what is typed
// next is the password, for its field. Elsewhere in the same window the tap
// works as ever.
TEST_F(ShellPartsTest, ATapInAPasswordFieldLeavesTheKeyboardAndOpensNoPill)
{
    const AccessibleElement app = accessibility->addApplication(77, QStringLiteral("login"));
    FakeAccessibility::Node field;
    // One node is reused with only its role changed, so the two fields differ in nothing but being
    // a password field.
    field.role = AccessibleRole::passwordText;
    const AccessibleElement password = accessibility->addElement(app, field);
    field.role = AccessibleRole::text;
    const AccessibleElement name = accessibility->addElement(app, field);
    workspace->addApplication(RunningApplication{77, 0x600001, QStringLiteral("login"), QStringLiteral("Login"), {}, QStringLiteral("login"), QStringLiteral("Login")});
    workspace->setFrontmost(77);
    accessibility->setFocus(password);

    auto hold = std::make_shared<FakeKeyboardHold>();
    TriggerDispatch::Services services = dispatchServices();
    services.keyboardHold = hold;
    services.passwordField = std::make_shared<PasswordFieldFocus>(accessibility, workspace, clock);
    TriggerDispatch dispatch(services, state);
    state.isUnlocked = true;
    // Focus is followed in the background, so the test polls until the dispatch has seen the
    // password field take the focus.
    dispatch.startFollowingFocus();
    ASSERT_TRUE(waitUntil([&] { return !dispatch.mayTakeKeyboard(); }, 2000));
    // tapStarted comes before handleGesture, in the order a real tap would make the calls.
    dispatch.tapStarted();
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    EXPECT_TRUE(ask->calls.isEmpty()) << "a pill over the password field";

    accessibility->setFocus(name);
    ASSERT_TRUE(waitUntil([&] { return dispatch.mayTakeKeyboard(); }, 2000));
    // The tap's hold is taken as a real tap would take it. After the pill opens, the hold must
    // still be held.
    hold->take();
    dispatch.tapStarted();
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    EXPECT_EQ(ask->calls, QStringList{"text:1"});
    EXPECT_TRUE(hold->isHolding()) << "the hold is the pill's";

    // A field whose kind its application does not tell in time may be a
    // password field too: no pill over it.
    accessibility->failCall(FakeAccessibility::Call::role, AccessibilityError::timedOut, name);
    dispatch.tapStarted();
    test::await(dispatch.handleGesture(GestureTrigger::tap));
    // FakeAsk finishes a tap only after its probes resolve, so the test polls for the second call.
    ASSERT_TRUE(waitUntil([&] { return ask->calls.size() == 2; }, 2000));
    EXPECT_EQ(ask->calls.last(), "no pill");
}

TEST_F(ShellPartsTest, MenuActionsFollowTheStateTheyAreGiven)
{
    int opens = 0;
    // The token keeps the observer registered for the whole test.
    auto token =
        center.addObserver(ShellNotifications::openSettingsRequested(), [&](const Notification &) { ++opens; });
    UpdaterController updater(std::make_shared<NoUpdateFramework>());
    CommunicationLanguageCache languages(profileSync, QPointer<MenubarController>(menubar.get()));
    MenuActions actions(menuServices(), state, center, updater, languages);

    // Locked, these three actions do nothing: no notification, no pending destination and no
    // forced onboarding.
    for (auto action : {MenubarAction::openSolvane, MenubarAction::openSettings, MenubarAction::showOnboarding})
        actions.handle(action);
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(deepLink->pendingHome());
    EXPECT_FALSE(deepLink->pendingSettings());
    EXPECT_TRUE(onboarding->calls.filter("showForced").isEmpty());
    // Signing in, sharing feedback and quitting work while locked. Feedback opens one URL and quit
    // is counted once.
    actions.handle(MenubarAction::signIn);
    EXPECT_TRUE(auth->isWindowVisible());
    actions.handle(MenubarAction::shareFeedback);
    actions.handle(MenubarAction::quit);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(quits, 1);

    state.isUnlocked = true;
    // Unlocked, opening Solvane and opening settings each set their destination and each post one
    // open-settings notification, so opens goes from 0 to 2.
    actions.handle(MenubarAction::openSolvane);
    EXPECT_TRUE(deepLink->pendingHome());
    actions.handle(MenubarAction::openSettings);
    EXPECT_TRUE(deepLink->pendingSettings());
    EXPECT_EQ(opens, 2);
    actions.handle(MenubarAction::showOnboarding);
    EXPECT_EQ(onboarding->calls.filter("showForced").size(), 1);

    // The settings' own links open the window on the upgrade view, or with
    // the provider banner.
    actions.openUpgrade();
    EXPECT_TRUE(deepLink->pendingUpgrade());
    EXPECT_EQ(opens, 3);
    const QString bannerText = QStringLiteral("Your provider's model is unavailable");
    actions.openProviderModel(bannerText);
    EXPECT_EQ(banner->providerModelBanner(), std::optional<QString>(bannerText));
    EXPECT_EQ(opens, 4);
}

TEST_F(ShellPartsTest, TheLoopsHandEventsOnUntilTheyAreGone)
{
    UpdaterController updater(std::make_shared<NoUpdateFramework>());
    CommunicationLanguageCache languages(profileSync, QPointer<MenubarController>(menubar.get()));
    MenuActions actions(menuServices(), state, center, updater, languages);
    TriggerDispatch dispatch(dispatchServices(), state);
    auto loops = std::make_unique<ObserverLoops>(loopServices(), state, center, dispatch, actions);
    // Both the state and the user's setting allow the field icon, so start() starts it.
    state.fieldIconEnabled = true;
    showFieldIcon = true;
    loops->start();
    EXPECT_EQ(fieldIcon->calls, QStringList{"start"}) << "the user's settings show the field icon";
    menubar->setLocked(false);

    // The left edge shows the side panel only while unlocked and allowed.
    leftEdge->revealsIn.push(Unit{});
    // Lets the loop take the reveal before the count is checked.
    test::fence();
    EXPECT_EQ(sidePanel->shows, 0) << "the side panel showed while locked";
    state.isUnlocked = true;
    state.sidebarEnabled = false;
    leftEdge->revealsIn.push(Unit{});
    test::fence();
    EXPECT_EQ(sidePanel->shows, 0) << "the side panel showed against its policy";
    state.sidebarEnabled = true;
    leftEdge->revealsIn.push(Unit{});
    ASSERT_TRUE(waitUntil([&] { return sidePanel->shows == 1; }, 2000));

    // A gesture, and a hot key's action, reach their coordinators.
    gestures->triggersIn.push(GestureTrigger::quickRewrite);
    ASSERT_TRUE(waitUntil([&] { return rewrite->starts.size() == 1; }, 2000));
    shortcuts->actionsIn.push(ShortcutAction::popupPrompt);
    ASSERT_TRUE(waitUntil([&] { return ask->calls.contains("text:0"); }, 2000));

    // Both coordinators' statuses reach the tray icon.
    rewrite->statusIn.push(RewriteStatus::error("Couldn't reach Solvane. Check your connection."));
    ASSERT_TRUE(waitUntil([&] { return menubar->currentStatus() == MenubarStatus::error; }, 2000));
    rewrite->statusIn.push(RewriteStatus::idle());
    ASSERT_TRUE(waitUntil([&] { return menubar->currentStatus() == MenubarStatus::idle; }, 2000));
    ask->statusIn.push(RewriteStatus::error("Couldn't reach Solvane. Check your connection."));
    ASSERT_TRUE(waitUntil([&] { return menubar->currentStatus() == MenubarStatus::error; }, 2000));
    // The tray item's trigger goes through the loops to MenuActions, which marks the settings
    // destination pending.
    menubar->openSettingsItem()->trigger();
    ASSERT_TRUE(waitUntil([&] { return deepLink->pendingSettings(); }, 2000));

    // Destroying the loops must end every loop. The events pushed below must reach nothing.
    loops.reset();
    // Clears the destinations, so a late menu action would show up as a pending settings
    // destination.
    deepLink->clearAll();
    ask->statusIn.push(RewriteStatus::idle());
    rewrite->statusIn.push(RewriteStatus::idle());
    gestures->triggersIn.push(GestureTrigger::quickRewrite);
    leftEdge->revealsIn.push(Unit{});
    menubar->openSettingsItem()->trigger();
    test::fence();
    // The tray still shows the last error, because the idle statuses pushed after the reset were
    // not delivered.
    EXPECT_EQ(menubar->currentStatus(), MenubarStatus::error) << "a status reached the menu after the loops ended";
    EXPECT_EQ(rewrite->starts.size(), 1) << "a gesture reached the dispatch after the loops ended";
    EXPECT_FALSE(deepLink->pendingSettings()) << "a menu action ran after the loops ended";
    EXPECT_EQ(sidePanel->shows, 1) << "a reveal reached the side panel after the loops ended";
}

} // namespace
