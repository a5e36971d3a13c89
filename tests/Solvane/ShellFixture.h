/*
 * A gtest fixture that owns every fake and real service the shell needs. makeEnvironment wires
 * them into an AppEnvironment, and build puts the AppStateBox over that environment. A test first
 * changes public fields (swaps a service, sets rootBuildsAccount, rootBuildsSettings or
 * fieldIconEnabled), then calls build, then drives the fakes and calls fence. SetUp sends logging
 * to a recording sink, and TearDown destroys the box before restoring the earlier sink. Fields are
 * declared in dependency order, so the clock, account and compositor exist before auth is built
 * from them.
 */
#pragma once

// The shell over an environment of fakes: the services, surfaces and
// platform objects a test drives, and the composition root built over them.
#include "Solvane/AppStateBox.h"

#include "AIClient/AIStreaming.h"
#include "Account/AccountConfig.h"
#include "Account/InMemorySessionKeychain.h"
#include "Account/ScriptedAccountService.h"
#include "Account/StubProfileSyncService.h"
#include "Account/SupabaseAccountService.h"
#include "Account/SupabaseProfileSyncService.h"
#include "Preferences/GestureBindingConversions.h"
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
#include "Platform/Audio/FakeAudioDevices.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"
#include "Platform/DesktopEffects/FakeFloatingWindowHints.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Platform/DesktopEffects/FakeWindowOcclusion.h"
#include "Platform/HotKeys/FakeHotKeyGrabber.h"
#include "Platform/KeyEvents/FakeKeyboardHold.h"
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
#include "Fence.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>


namespace solvane::test {

class ShellFixture : public ::testing::Test
{
protected:
    // setSink hands back the sink it replaced, which TearDown restores. Pid 4242 is the shell's
    // own process, so an application a test adds under that pid reads as one of the shell's own
    // windows.
    void SetUp() override
    {
        logs = std::make_shared<RecordingLogSink>();
        previousSink = Log::setSink(logs);
        accessibility->setTrusted(true);
        workspace->setOwnProcessId(4242);
    }

    // The box goes first, while the recording sink is still installed and every fake it points at
    // still exists. Its shutdown therefore logs into the fixture's sink and not into whatever sink
    // comes back.
    void TearDown() override
    {
        box.reset();
        Log::setSink(previousSink);
    }

    // The composition root over the fixture's fakes.
    std::unique_ptr<AppEnvironment> makeEnvironment()
    {
        AppEnvironment::Platform platform;
        platform.clock = clock;
        platform.wallClock = std::make_shared<SystemWallClock>();
        // The cursor is fixed at (100, 100) on one 1280x800 screen, so anything placed from the
        // cursor or screen lands in the same place on every run.
        platform.cursorPosition = [] { return QPoint(100, 100); };
        platform.screens = [] { return QList<QRectF>{QRectF(0, 0, 1280, 800)}; };
        platform.compositor = &compositor;
        platform.motion = &motion;
        platform.occlusion = &occlusion;
        platform.floatingWindows = &floatingWindows;
        platform.workspace = workspace;
        platform.accessibility = accessibility;
        // A FakeKeychain of its own, separate from the one behind preferences' API-key store.
        platform.keychain = std::make_shared<FakeKeychain>();
        platform.http = http;
        platform.defaults = defaults;
        platform.windowCapturer = std::make_shared<FakeWindowCapturer>();
        platform.audioCapture = audioCapture;
        platform.audioDevices = audioDevices;
        platform.makeNameTagger = [] { return std::make_unique<GazetteerNameTagger>(); };
        platform.languageRecognizer = std::make_shared<Cld2LanguageRecognizer>();
        platform.clipboard = clipboard;
        platform.keyboardHold = keyboardHold;
        // Ownership of the monitor passes into the GlobalFlagsChangedSource; keyMonitor keeps only
        // a raw pointer. It stays null until the root calls this factory and is valid only while
        // that source lives.
        platform.makeFlagsSource = [this] {
            auto monitor = std::make_unique<FakeGlobalKeyMonitor>();
            keyMonitor = monitor.get();
            return std::make_unique<GlobalFlagsChangedSource>(std::move(monitor));
        };

        // Every URL is logged and reported as opened.
        platform.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        platform.quit = [this] { ++quits; };

        AppEnvironment::Services services;
        // The fixture's own centre, which outlives the environment.
        services.notifications = std::shared_ptr<NotificationCenter>(std::shared_ptr<void>(), &center);
        services.preferences = preferences;
        // A real registry and hot-key centre over a fake grabber, so registration runs the shell's
        // own code without grabbing real keys.
        services.shortcuts = std::make_shared<ShortcutRegistry>(
            std::make_shared<HotKeyCenter>(std::make_unique<FakeHotKeyGrabber>()));
        services.textBridge = bridge;
        // With rootBuildsAccount set, both fields stay empty. Otherwise a non-null accountService
        // replaces the scripted account, and profileSync goes in as set.
        if (!rootBuildsAccount) {
            services.accountService = accountService ? accountService : account;
            services.profileSync = profileSync;
        }
        // Null unless a test sets billingService; it goes in as set.
        services.billingService = billingService;
        services.authCoordinator = auth;
        services.rewriteHUD = hud;
        services.popupController = popup;
        services.askCoordinator = ask;
        services.onboarding = onboarding;
        services.menubar = menubar;
        services.fieldIcon = fieldIcon;
        services.sidePanelController = sidePanel;
        // With rootBuildsSettings set, the field stays empty and the counting fake is not used.
        if (!rootBuildsSettings)
            services.settingsWindow = settings;
        return std::make_unique<AppEnvironment>(std::move(services), platform,
                                                AccountConfig{QUrl("http://127.0.0.1:9"), "key"});
    }

    // Options are read from the fields when build runs, so fieldIconEnabled must be set before the
    // call.
    void build()
    {
        AppStateBox::Options options;
        options.fieldIconEnabled = fieldIconEnabled;
        box = std::make_unique<AppStateBox>(makeEnvironment(), options);
    }

    // Every coroutine woken before the call has run on to its next wait; the
    // clock is virtual, so nothing waits on real time.
    void fence() { test::fence(); }

    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakePasteboard> clipboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Preferences share the defaults handed to the environment, so a setting written through
    // either is seen by both.
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(
        defaults, KeychainStore("io.solvane.app", "openrouter-api-key", std::make_shared<FakeKeychain>()));
    std::shared_ptr<FakeTextBridge> bridge = std::make_shared<FakeTextBridge>();
    // auth is always built over this scripted account, even when accountService replaces it in the
    // environment.
    std::shared_ptr<ScriptedAccountService> account = std::make_shared<ScriptedAccountService>();
    // Passed in instead of `account` when set.
    std::shared_ptr<AccountService> accountService;
    std::shared_ptr<ProfileSyncService> profileSync =
        std::make_shared<StubProfileSyncService>(UserProfile{}, StylePreferences{});
    // The composition root builds the backend's account service and profile sync.
    bool rootBuildsAccount = false;
    std::shared_ptr<BillingService> billingService;
    // The compositor status is built with false and is the same object auth and the environment's
    // platform use.
    FakeCompositorStatus compositor{false};
    FakeMotionPreference motion;
    FakeWindowOcclusion occlusion;
    std::shared_ptr<AuthCoordinator> auth =
        std::make_shared<AuthCoordinator>(account, std::make_shared<UnavailableWebAuth>(), clock, compositor,
                                          DesktopScreens{});
    std::shared_ptr<NoteHUD> hud = std::make_shared<NoteHUD>();
    std::shared_ptr<FakePopup> popup = std::make_shared<FakePopup>();
    // Null unless a test sets it; handed to the environment as is.
    std::shared_ptr<AudioCapture> audioCapture;
    // The sound server's devices; none: the microphone always reads as there.
    std::shared_ptr<FakeAudioDevices> audioDevices;
    std::shared_ptr<FakeAsk> ask = std::make_shared<FakeAsk>();
    std::shared_ptr<FakeOnboarding> onboarding = std::make_shared<FakeOnboarding>();
    std::shared_ptr<CountingSettingsWindow> settings = std::make_shared<CountingSettingsWindow>();
    // The composition root builds the real settings window instead of `settings`.
    bool rootBuildsSettings = false;
    std::shared_ptr<RecordingFieldIcon> fieldIcon = std::make_shared<RecordingFieldIcon>();
    std::shared_ptr<RecordingSidePanel> sidePanel = std::make_shared<RecordingSidePanel>();
    bool fieldIconEnabled = false;
    std::shared_ptr<MenubarController> menubar =
        std::make_shared<MenubarController>(MenubarController::AboutInfo{"1.0", "abc"}, clock, DesktopScreens{}, false);
    NotificationCenter center;
    FakeFloatingWindowHints floatingWindows;
    FakeGlobalKeyMonitor *keyMonitor = nullptr;
    // What a tap takes; none by default.
    std::shared_ptr<FakeKeyboardHold> keyboardHold;
    std::shared_ptr<RecordingLogSink> logs;
    std::shared_ptr<LogSink> previousSink;
    QList<QUrl> opened;
    int quits = 0;
    // Declared last, so it would be destroyed before every fake even without TearDown's explicit
    // reset.
    std::unique_ptr<AppStateBox> box;
};

} // namespace solvane::test
