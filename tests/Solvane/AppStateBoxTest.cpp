#include "Solvane/AppStateBox.h"

#include "AIClient/AIStreaming.h"
#include "Account/AccountConfig.h"
#include "Account/InMemorySessionKeychain.h"
#include "Account/ScriptedAccountService.h"
#include "Account/StubProfileSyncService.h"
#include "Account/SupabaseAccountService.h"
#include "Account/SupabaseProfileSyncService.h"
#include "AppCore/GestureBindingConversions.h"
#include "AudioInput/CloudDictator.h"
#include "Billing/StubBillingService.h"
#include "Billing/SupabaseBillingService.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/RecordingLogSink.h"
#include "Foundation/TestClock.h"
#include "MenubarUI/MenubarController.h"
#include "MenubarUI/ToastView.h"
#include "Onboarding/AuthCoordinator.h"
#include "Onboarding/AuthViewModel.h"
#include "Onboarding/WebAuthenticating.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Platform/Accessibility/FakeAccessibility.h"
#include "Platform/Audio/FakeAudioCapture.h"
#include "Platform/HotKeys/FakeHotKeyGrabber.h"
#include "Platform/Http/FakeHttpClient.h"
#include "Platform/KeyMonitor/FakeGlobalKeyMonitor.h"
#include "Platform/Keychain/FakeKeychain.h"
#include "Platform/NaturalLanguage/Cld2LanguageRecognizer.h"
#include "Platform/NaturalLanguage/GazetteerNameTagger.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/WindowCapture/FakeWindowCapturer.h"
#include "Platform/Workspace/FakeWorkspace.h"
#include "Preferences/Preferences.h"
#include "Rewrite/SettingsOpening.h"
#include "Settings/SettingsDeepLink.h"
#include "RewriteFakes.h"
#include "ShellFakes.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/GlobalFlagsChangedSource.h"
#include "Shortcuts/HotKeyCenter.h"
#include "Shortcuts/ShortcutRegistry.h"
#include "Solvane/DeepLinkRouter.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

class AppStateBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logs = std::make_shared<RecordingLogSink>();
        previousSink = Log::setSink(logs);
        accessibility->setTrusted(true);
        workspace->setOwnProcessId(4242);
    }

    void TearDown() override
    {
        box.reset();
        Log::setSink(previousSink);
    }

    void build()
    {
        AppEnvironment::Platform platform;
        platform.clock = clock;
        platform.workspace = workspace;
        platform.accessibility = accessibility;
        platform.keychain = std::make_shared<FakeKeychain>();
        platform.http = http;
        platform.defaults = defaults;
        platform.windowCapturer = std::make_shared<FakeWindowCapturer>();
        platform.audioCapture = audioCapture;
        platform.makeNameTagger = [] { return std::make_unique<GazetteerNameTagger>(); };
        platform.languageRecognizer = std::make_shared<Cld2LanguageRecognizer>();
        platform.clipboard = clipboard;
        platform.makeFlagsSource = [this] {
            auto monitor = std::make_unique<FakeGlobalKeyMonitor>();
            keyMonitor = monitor.get();
            return std::make_unique<GlobalFlagsChangedSource>(std::move(monitor));
        };

        platform.openUrl = [this](const QUrl &url) { opened << url; };
        platform.quit = [this] { ++quits; };

        AppEnvironment::Services services;
        services.preferences = preferences;
        services.shortcuts = std::make_shared<ShortcutRegistry>(
            std::make_shared<HotKeyCenter>(std::make_unique<FakeHotKeyGrabber>()));
        services.textBridge = bridge;
        if (!rootBuildsAccount) {
            services.accountService = accountService ? accountService : account;
            services.profileSync = profileSync;
        }
        services.billingService = billingService;
        services.authCoordinator = auth;
        services.rewriteHUD = hud;
        services.popupController = popup;
        services.askCoordinator = ask;
        services.onboarding = onboarding;
        services.menubar = menubar;
        services.settingsWindow = settings;
        AppStateBox::Options options;
        options.center = &center;
        options.fieldIconEnabled = false;
        box = std::make_unique<AppStateBox>(
            std::make_unique<AppEnvironment>(std::move(services), platform, AccountConfig{QUrl("http://127.0.0.1:9"), "key"}),
            options);
    }

    void settle() { waitUntil([] { return false; }, 30); }

    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakePasteboard> clipboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(
        defaults, KeychainStore("io.solvane.app", "openrouter-api-key", std::make_shared<FakeKeychain>()));
    std::shared_ptr<FakeTextBridge> bridge = std::make_shared<FakeTextBridge>();
    std::shared_ptr<ScriptedAccountService> account = std::make_shared<ScriptedAccountService>();
    // Passed in instead of `account` when set.
    std::shared_ptr<AccountService> accountService;
    std::shared_ptr<ProfileSyncService> profileSync =
        std::make_shared<StubProfileSyncService>(UserProfile{}, StylePreferences{});
    // The composition root builds the backend's account service and profile sync.
    bool rootBuildsAccount = false;
    std::shared_ptr<BillingService> billingService;
    std::shared_ptr<AuthCoordinator> auth =
        std::make_shared<AuthCoordinator>(account, std::make_shared<UnavailableWebAuth>(), clock);
    std::shared_ptr<NoteHUD> hud = std::make_shared<NoteHUD>();
    std::shared_ptr<FakePopup> popup = std::make_shared<FakePopup>();
    std::shared_ptr<AudioCapture> audioCapture;
    std::shared_ptr<FakeAsk> ask = std::make_shared<FakeAsk>();
    std::shared_ptr<FakeOnboarding> onboarding = std::make_shared<FakeOnboarding>();
    std::shared_ptr<CountingSettingsWindow> settings = std::make_shared<CountingSettingsWindow>();
    std::shared_ptr<MenubarController> menubar =
        std::make_shared<MenubarController>(MenubarController::AboutInfo{"1.0", "abc"}, clock, false);
    NotificationCenter center;
    FakeGlobalKeyMonitor *keyMonitor = nullptr;
    std::shared_ptr<RecordingLogSink> logs;
    std::shared_ptr<LogSink> previousSink;
    QList<QUrl> opened;
    int quits = 0;
    std::unique_ptr<AppStateBox> box;
};

TEST_F(AppStateBoxTest, ThePopupDictatesThroughTheBackendWhenThereIsAMicrophone)
{
    build();
    EXPECT_FALSE(popup->makeDictator) << "no microphone: the popup keeps its own factory";
    box.reset();

    audioCapture = std::make_shared<FakeAudioCapture>();
    build();
    ASSERT_TRUE(popup->makeDictator);
    auto first = popup->makeDictator(false);
    auto second = popup->makeDictator(false);
    EXPECT_NE(dynamic_cast<CloudDictator *>(first.get()), nullptr);
    EXPECT_NE(first.get(), second.get()) << "a new dictator for every dictation";
}

TEST_F(AppStateBoxTest, WithoutASessionTheMenuIsLockedAndTheSignInWindowOpens)
{
    build();
    settle();
    EXPECT_FALSE(box->isUnlocked());
    EXPECT_TRUE(menubar->signInItem()->isVisible());
    EXPECT_TRUE(auth->isWindowVisible());
    center.post(AppStateBox::openSettingsRequested);
    box->openHome();
    EXPECT_EQ(settings->shows, 0);
}

TEST_F(AppStateBoxTest, AStoredSessionUnlocksAndStartsTheGestures)
{
    account->session = ScriptedAccountService::confirmed();
    build();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked(); }, 2000));
    settle();
    EXPECT_FALSE(menubar->signInItem()->isVisible());
    EXPECT_TRUE(menubar->openSettingsItem()->isEnabled());
    EXPECT_TRUE(onboarding->calls.contains("user:" + ScriptedAccountService::confirmed().userID));
    EXPECT_TRUE(keyMonitor && keyMonitor->isMonitoring());
    const QStringList messages = logs->messages();
    EXPECT_TRUE(messages.contains("Multi-key hotkeys disabled — Control gestures are the triggers"));
    EXPECT_TRUE(messages.contains("Control gestures enabled: <private>"));
    EXPECT_TRUE(messages.contains("Left-edge side bar disabled"));
    EXPECT_FALSE(auth->isWindowVisible());

    center.post(AppStateBox::openSettingsRequested);
    EXPECT_EQ(settings->shows, 1);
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
    EXPECT_FALSE(keyMonitor->isMonitoring());
    EXPECT_TRUE(logs->messages().contains("Control gestures deferred until Accessibility is granted"));

    box->relock();
    accessibility->setTrusted(true);
    box->environment().permissions()->refresh();
    EXPECT_FALSE(keyMonitor->isMonitoring()); // granted while locked: nothing starts
}

TEST_F(AppStateBoxTest, RelockRunsOnceAndForgetsTheUser)
{
    account->session = ScriptedAccountService::confirmed();
    build();
    ASSERT_TRUE(waitUntil([&] { return box->isUnlocked(); }, 2000));
    menubar->setOnboardingItemVisible(true);
    box->openHome();
    // Destinations nobody took yet do not carry over to the next user.
    box->handleMenuAction(MenubarAction::openSettings);
    box->environment().settingsOpener()->openUpgrade();
    auth->viewModel();
    box->relock();
    box->relock();
    EXPECT_FALSE(box->isUnlocked());
    EXPECT_TRUE(menubar->signInItem()->isVisible());
    EXPECT_FALSE(menubar->onboardingItem()->isVisible());
    EXPECT_FALSE(keyMonitor->isMonitoring());
    EXPECT_EQ(settings->tearDowns, 1);
    EXPECT_EQ(onboarding->calls.count("user:none"), 1);
    EXPECT_FALSE(box->settingsDeepLink().pendingHome());
    EXPECT_FALSE(box->settingsDeepLink().pendingSettings());
    EXPECT_FALSE(box->settingsDeepLink().pendingUpgrade());
    ASSERT_TRUE(auth->isWindowVisible());
    EXPECT_EQ(auth->viewModel()->route(), AuthRoute::welcome);
    EXPECT_TRUE(auth->viewModel()->password().isEmpty());
}

TEST_F(AppStateBoxTest, AnUnlockInterruptedByARelockStops)
{
    account->session = ScriptedAccountService::confirmed();
    onboarding->presenting = std::make_shared<Waker>();
    build();
    ASSERT_TRUE(waitUntil([&] { return onboarding->calls.contains("showIfNeeded"); }, 2000));
    box->relock();
    ASSERT_TRUE(auth->isWindowVisible());
    onboarding->presenting->fire(true);
    settle();
    EXPECT_TRUE(auth->isWindowVisible()); // the stale unlock does not hand the window off
    EXPECT_FALSE(box->isUnlocked());
}

TEST_F(AppStateBoxTest, AnUnlockOvertakenByARelockAndANewerUnlockStaysStale)
{
    account->session = ScriptedAccountService::confirmed();
    // The launch decision asks for the session first; the unlock it starts
    // asks second, and waits there.
    const auto firstSession = std::make_shared<Waker>();
    account->sessionGate = firstSession;
    account->sessionGateCall = 2;
    build();
    ASSERT_TRUE(waitUntil([&] { return account->calls.count("currentSession") == 2; }, 2000));
    box->relock();

    // A second sign-in unlocks all the way while the first still waits for
    // its session.
    auto unlocking = box->handleAuthenticated();
    ASSERT_TRUE(waitUntil([&] { return onboarding->calls.count("showIfNeeded") == 1; }, 2000));
    ASSERT_TRUE(box->isUnlocked());
    const QStringList before = onboarding->calls;

    firstSession->fire(true);
    settle();
    EXPECT_EQ(onboarding->calls, before) << "the overtaken unlock went on after the newer one";
    EXPECT_TRUE(box->isUnlocked());
}

TEST_F(AppStateBoxTest, BillingLinksActOnlyWhileSignedInAndOtherLinksGoToSignIn)
{
    build();
    settle();
    int returned = 0, cancelled = 0;
    auto t1 = center.addObserver(AppStateBox::checkoutReturned, [&](const Notification &) { ++returned; });
    auto t2 = center.addObserver(AppStateBox::checkoutCancelled, [&](const Notification &) { ++cancelled; });
    int opens = 0;
    auto t0 = center.addObserver(AppStateBox::openSettingsRequested, [&](const Notification &) { ++opens; });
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
    EXPECT_EQ(order, (QStringList{"returned", "open"}));
    EXPECT_TRUE(box->settingsDeepLink().pendingUpgrade());
    EXPECT_TRUE(box->settingsDeepLink().checkoutPending()) << "the next window follows the upgrade";
    box->route(QUrl("io.solvane.app://billing/cancel"));
    box->route(QUrl("io.solvane.app://billing/other"));
    EXPECT_EQ(cancelled, 1);

    // An account link nobody asked for changes nothing.
    account->pendingCallback = false;
    box->route(QUrl("io.solvane.app://auth-callback?code=forged"));
    settle();
    EXPECT_TRUE(account->calls.filter("handleOAuthCallback").isEmpty());
    EXPECT_TRUE(box->isUnlocked());
}

TEST_F(AppStateBoxTest, TheRootBuildsTheBackendsAccountProfileSyncAndBillingUnlessPassedIn)
{
    build();
    EXPECT_EQ(box->environment().profileSync(), profileSync);
    EXPECT_TRUE(std::dynamic_pointer_cast<SupabaseBillingService>(box->environment().billingService()));
    box.reset();

    rootBuildsAccount = true;
    billingService = std::make_shared<StubBillingService>(BillingError::offline());
    build();
    settle();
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
    router.setHandler([&](const QUrl &url) { seen << url.host(); });
    router.handle(QUrl("io.solvane.app://c"));
    EXPECT_EQ(seen, (QStringList{"a", "b", "c"}));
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
    EXPECT_TRUE(hud->notes.isEmpty());
    popup->occupancyNow = PopupOccupancy::working();
    EXPECT_FALSE(box->mayStartSession(anchor));
    EXPECT_EQ(hud->notes.last(), "Still writing your last message");
    EXPECT_EQ(hud->noteAnchors.back(), anchor);

    popup->occupancyNow = PopupOccupancy::waiting("the held reply", QString("Notes"));
    EXPECT_TRUE(box->mayStartSession(anchor));
    EXPECT_EQ(clipboard->content(), PasteboardContent::fromText("the held reply"));
    EXPECT_EQ(hud->notes.last(), "Your Notes reply is on the clipboard");
    EXPECT_FALSE(hud->noteAnchors.back().has_value());
    // A held reply with a card number in it is marked for clipboard managers.
    popup->occupancyNow = PopupOccupancy::waiting("card 4111 1111 1111 1111", std::nullopt);
    EXPECT_TRUE(box->mayStartSession(anchor));
    ASSERT_TRUE(clipboard->content().data("x-kde-passwordManagerHint"));
    EXPECT_EQ(*clipboard->content().data("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(AppStateBox::waitingNote(std::nullopt), "Your last reply is on the clipboard");
}

TEST_F(AppStateBoxTest, GesturesReachTheirCoordinatorsOnlyWhileUnlocked)
{
    build();
    test::await(box->handleGesture(GestureTrigger::tap));
    EXPECT_TRUE(ask->calls.isEmpty());

    account->session = ScriptedAccountService::confirmed();
    test::await(box->handleAuthenticated());
    test::await(box->handleGesture(GestureTrigger::tap));
    EXPECT_EQ(ask->calls, QStringList{"text:1"});
    popup->upHere = true;
    test::await(box->handleGesture(GestureTrigger::tap)); // the pill is up here: nothing
    test::await(box->handleGesture(GestureTrigger::audioBegin));
    EXPECT_EQ(ask->calls.size(), 1);
}

TEST_F(AppStateBoxTest, StatusesDriveTheIconTheUsageNotificationAndToasts)
{
    build();
    int usage = 0;
    auto token = center.addObserver(AppStateBox::usageDidChange, [&](const Notification &) { ++usage; });
    box->handleStatus(RewriteStatus::success());
    EXPECT_EQ(usage, 1);
    EXPECT_EQ(menubar->currentStatus(), MenubarStatus::idle);
    box->handleStatus(RewriteStatus::error("Couldn't reach Solvane. Check your connection."));
    EXPECT_EQ(menubar->currentStatus(), MenubarStatus::error);
    ASSERT_TRUE(menubar->toastPanel().isVisible());
    EXPECT_EQ(menubar->toastPanel().view()->toast().message, "Couldn't reach Solvane. Check your connection.");

    ask->statusIn.push(RewriteStatus::idle());
    settle();
    EXPECT_EQ(menubar->currentStatus(), MenubarStatus::idle);
}

TEST_F(AppStateBoxTest, MenuActionsRespectTheLock)
{
    build();
    settle();
    box->handleMenuAction(MenubarAction::showOnboarding);
    box->handleMenuAction(MenubarAction::openSettings);
    EXPECT_TRUE(onboarding->calls.filter("showForced").isEmpty());
    EXPECT_FALSE(box->settingsDeepLink().pendingSettings());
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
    http->enqueueStatus(200, "data: [DONE]\n\n");
    CompletionRequest request(ProxyMode::askText, "Plan the trip to Lisbon");
    auto stream = box->environment().aiClient()->complete(request);
    ASSERT_TRUE(waitUntil([&] { return !http->requests().empty(); }, 2000));
    const QJsonObject body = QJsonDocument::fromJson(http->requests().front().body).object();
    EXPECT_FALSE(body.value("intent").toString().contains("Lisbon")) << body.value("intent").toString().toStdString();
}

TEST(GestureBindingConversionsTest, LabelsKindsAndFlags)
{
    GestureBindings bindings = GestureBindings::defaultValue();
    EXPECT_EQ(watcherModifiers(bindings), ModifierFlag::control);
    EXPECT_EQ(enabledKinds(bindings), GestureKinds::all());
    EXPECT_EQ(kindNames(enabledKinds(bindings)), "quickRewrite,audio,text");
    bindings.modifiers = GestureModifiers(GestureModifiers::control | GestureModifiers::shift | GestureModifiers::fn);
    EXPECT_EQ(modifierLabel(bindings), "Ctrl+Shift+Fn");
    bindings.modifiers = GestureModifiers();
    EXPECT_EQ(modifierLabel(bindings), "—");
    bindings.quickRewrite = bindings.audio = bindings.text = false;
    EXPECT_FALSE(anyEnabled(bindings));
}

} // namespace
