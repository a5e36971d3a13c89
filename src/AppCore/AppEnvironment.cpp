/*
 * Assembles the application's object graph. Platform::live creates the desktop implementations
 * (X11, PulseAudio, Secret Service, Qt networking), and AppEnvironment::live adds the account
 * configuration, the menubar and updates. The constructor then fills every service left empty, in
 * an order where each consumes the ones built before it: the account service feeds profile sync,
 * billing and the access tokens, which feed the AI and transcription clients, which feed
 * rewriting, dictation, onboarding and the settings window. Services passed in are kept as they
 * are and take the place of the defaults.
 */
#include "AppCore/AppEnvironment.h"

#include "AIClient/AIClient.h"
#include "AIClient/TranscriptionClient.h"
#include "Account/AccountConfig.h"
#include "Account/AccountProviders.h"
#include "Account/KeychainSessionStore.h"
#include "Account/SupabaseAccountService.h"
#include "Account/SupabaseProfileSyncService.h"
#include "Billing/SupabaseBillingService.h"
#include "AppCore/ClosureSettingsOpener.h"
#include "SelectionHint/SelectionHint.h"
#include "TextBridge/PasswordFieldFocus.h"
#include "DesignSystem/SecretFieldFocus.h"
#include "AppCore/TextBridgeConformance.h"
#include "Updates/FeedUpdateFramework.h"
#include "UpdatesUI/UpdateWindow.h"
#include "Updates/UpdaterController.h"
#include "AudioInput/CloudDictationFactory.h"
#include "AudioInput/OnDeviceDictationFactory.h"
#include "AudioInput/OutputVolumeDucker.h"
#include "AudioInput/PermissionRequesting.h"
#include "DesignSystem/DesktopAppearance.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Foundation/WallClock.h"
#include "Masking/NLMasker.h"
#include "MenubarUI/MenubarController.h"
#include "Onboarding/AuthCoordinator.h"
#include "Onboarding/LiveWebAuth.h"
#include "Onboarding/AudioInputPickerModel.h"
#include "Onboarding/CaptureAudioLevelSource.h"
#include "Onboarding/MicLevelMeter.h"
#include "Onboarding/OnboardingCoordinating.h"
#include "Onboarding/OnboardingCoordinator.h"
#include "PermissionsKit/LivePermissionChecker.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"
#include "Platform/Audio/AudioDeviceListWait.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/Audio/PulseAudioDevices.h"
#include "Platform/Audio/PulseAudioOutputVolume.h"
#include "Platform/Audio/QtAudioCapture.h"
#include "Platform/DesktopEffects/DesktopColorScheme.h"
#include "Platform/DesktopEffects/DesktopMotionPreference.h"
#include "Platform/DesktopEffects/X11CompositorStatus.h"
#include "Platform/DesktopEffects/X11FloatingWindowHints.h"
#include "Platform/DesktopEffects/X11WindowOcclusion.h"
#include "Platform/DesktopEffects/X11PointerMonitor.h"
#include "Platform/DesktopEffects/QtScreenAreas.h"
#include "Platform/DesktopEffects/X11PopupDesktop.h"
#include "Platform/HotKeys/X11HotKeyGrabber.h"
#include "Platform/Http/LocalListeners.h"
#include "Platform/Http/OwnLoopbackHttpClient.h"
#include "Platform/Http/QtHttpClient.h"
#include "Platform/KeyEvents/X11KeyboardHold.h"
#include "Platform/KeyEvents/XTestKeyEvents.h"
#include "Platform/KeyMonitor/X11GlobalKeyMonitor.h"
#include "Platform/KeyMonitor/X11PointerPressLog.h"
#include "Platform/Keychain/SecretServiceKeychain.h"
#include "Platform/NaturalLanguage/Cld2LanguageRecognizer.h"
#include "Platform/NaturalLanguage/GazetteerNameTagger.h"
#include "Platform/Pasteboard/X11Pasteboard.h"
#include "Platform/Speech/PocketSphinxEngine.h"
#include "Platform/Taskbar/X11TaskbarPresence.h"
#include "Platform/WindowCapture/X11WindowCapturer.h"
#include "Platform/Workspace/LinuxTerminalProcesses.h"
#include "Platform/Workspace/X11Workspace.h"
#include "Popup/PopupController.h"
#include "Popup/RewriteHUDController.h"
#include "Popup/RewriteHUDView.h"
#include "Preferences/KeychainStore.h"
#include "Preferences/Preferences.h"
#include "DesignSystem/HowToUseVideo.h"
#include "DesignSystem/WindowEffects.h"
#include "Foundation/NotificationCenter.h"
#include "Platform/Audio/AudioDeviceChanges.h"
#include "Settings/DesktopApplicationDirectory.h"
#include "Settings/AccountPanes.h"
#include "Settings/DesktopUrlOpener.h"
#include "Settings/DevicePanes.h"
#include "Settings/SettingsBannerStore.h"
#include "Settings/SettingsDeepLink.h"
#include "Settings/GuiApplicationActivation.h"
#include "Settings/PlanBillingPanes.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsWindowController.h"
#include "Rewrite/DesktopRewritePlaceProbe.h"
#include "Rewrite/PopupControlling.h"
#include "Rewrite/RewriteCoordinator.h"
#include "Rewrite/ScreenshotPopupCoordinator.h"
#include "ScreenCapture/ScreenshotCapture.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "SidePanel/FieldIconController.h"
#include "SidePanel/LeftEdgeWatcher.h"
#include "SidePanel/PointerEdgeEventSource.h"
#include "SidePanel/SidePanelController.h"
#include "Shortcuts/GlobalFlagsChangedSource.h"
#include "Shortcuts/HotKeyCenter.h"
#include "Shortcuts/ShortcutRegistry.h"
#include "Shortcuts/TaskScheduler.h"
#include "TextBridge/FocusedField.h"
#include "TextBridge/TextBridge.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QDesktopServices>
#include <QSet>

#include <unistd.h>

namespace solvane {

namespace {

// Works on the whole URL string: trailing slashes are removed before the path is appended, so a
// base ending in "/" or "//" gives the same endpoint as one with no slash.
QUrl endpoint(const AccountConfig &config, const QString &path)
{
    QString base = config.url.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

} // namespace

// Shared instances are created once here; the make* members are factories that give each caller a
// fresh object.
AppEnvironment::Platform AppEnvironment::Platform::live()
{
    Platform p;
    p.clock = Clock::system();
    p.wallClock = std::make_shared<SystemWallClock>();
    p.workspace = std::make_shared<X11Workspace>();
    p.accessibility = std::make_shared<AtspiAccessibility>(p.clock);
    p.keychain = std::make_shared<SecretServiceKeychain>();
    p.http = std::make_shared<QtHttpClient>();
    p.defaults = UserDefaults::standard();
    // Kept as its concrete type because setOwnKeyboardHold can only be called once the keyboard
    // hold exists, further down.
    auto capturer = std::make_shared<X11WindowCapturer>(p.workspace);
    p.windowCapturer = capturer;
    auto audioDevices = std::make_shared<PulseAudioDevices>();
    p.audioDevices = audioDevices;
    // Capture and the device list share the same PulseAudio device object.
    p.audioCapture = std::make_shared<QtAudioCapture>(audioDevices);
    p.makeSpeechEngine = [] { return std::make_unique<PocketSphinxEngine>(); };
    p.outputVolume = std::make_shared<PulseAudioOutputVolume>();
    // One pasteboard for each X11 selection: the clipboard and the primary selection.
    p.clipboard = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::clipboard);
    p.primary = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::primary);
    p.pointerPresses = std::make_shared<X11PointerPressLog>();
    // A stalled main thread gives the keyboard back within 2 s, before the
    // user gives up on it. Otherwise the hold lasts until the pill has the
    // keyboard or will not open: the steps before (the copy, the field's
    // probes, the pill's wait for the focus) end well within the ceiling.
    p.keyboardHold = std::make_shared<X11KeyboardHold>(seconds(2), seconds(6));
    // Synthetic key events and the window capturer are handed the same keyboard hold that the
    // popup receives in the constructor.
    p.keyEvents = std::make_shared<XTestKeyEvents>(p.clock, p.keyboardHold);
    capturer->setOwnKeyboardHold(p.keyboardHold);
    p.terminalProcesses = std::make_shared<LinuxTerminalProcesses>(std::make_shared<ProcFileSystem>());
    p.makeHotKeyGrabber = [] { return std::make_unique<X11HotKeyGrabber>(); };
    p.makeNameTagger = [] { return std::make_unique<GazetteerNameTagger>(); };
    p.languageRecognizer = std::make_shared<Cld2LanguageRecognizer>();
    p.taskbar = std::make_shared<X11TaskbarPresence>();
    p.colorScheme = std::make_shared<DesktopColorScheme>();
    p.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // exit(), not quit(): quit() first asks every window to close, and the
    // sign-in window only hides, which would cancel the quit.
    p.quit = [] { QCoreApplication::exit(0); };
    p.cursorPosition = [] { return QCursor::pos(); };
    p.screenAreas = &qtScreenAreas;
    // Screen frames are derived from screenAreas on every call, so they follow monitors as they
    // are added or removed.
    p.screens = [areas = p.screenAreas] {
        QList<QRectF> frames;
        for (const ScreenArea &area : areas())
            frames << QRectF(area.frame);
        return frames;
    };
    // One of each for the process, never destroyed: views may still ask
    // while the application shuts down.
    static const auto *compositor = new X11CompositorStatus;
    static auto *motion = new DesktopMotionPreference;
    static auto *floatingWindows = new X11FloatingWindowHints;
    static auto *occlusion = new X11WindowOcclusion;
    p.compositor = compositor;
    p.motion = motion;
    p.floatingWindows = floatingWindows;
    p.occlusion = occlusion;
    p.popupDesktop = std::make_shared<X11PopupDesktop>();
    p.makePointerMonitor = [] { return std::make_unique<X11PointerMonitor>(); };
    p.makeFlagsSource = [] {
        return std::make_unique<GlobalFlagsChangedSource>(std::make_unique<X11GlobalKeyMonitor>());
    };
    return p;
}

std::unique_ptr<AppEnvironment> AppEnvironment::live(const QString &version, const QString &buildIdentifier)
{
    // The configuration is chosen with a check for listeners that are local but not loopback.
    const AccountConfig config = AccountConfig::defaultConfig(&LocalListeners::isLocalButNotLoopback);
    Platform platform = Platform::live();
    // A backend on this machine gets the user's password and tokens: only
    // when it is the user's own (any local user can listen on a free port).
    if (AccountConfig::isLoopback(config.url)) {
        // Replaces the plain client for every later user of platform.http, passing it in together
        // with the local listener reader, the effective user ID and the clock.
        platform.http = std::make_shared<OwnLoopbackHttpClient>(
            OwnLoopbackHttpClient::Dependencies{platform.http, &LocalListeners::read, ::geteuid(), platform.clock});
    }
    Services services;
    services.menubar = std::make_shared<MenubarController>(
        MenubarController::AboutInfo{version, buildIdentifier}, platform.clock,
        DesktopScreens{platform.screenAreas, platform.cursorPosition});
    // Updates: a signed feed compiled into the build, shown in a window of
    // its own; nothing is ever downloaded or installed.
    services.updates = std::make_shared<FeedUpdateFramework>(
        UpdateFeedConfig::fromBuild(QProcessEnvironment::systemEnvironment()), version,
        FeedUpdateFramework::Dependencies{platform.http, platform.clock, platform.defaults,
                                          std::make_shared<UpdateWindowPresenter>(std::make_shared<DesktopUrlOpener>()),
                                          platform.wallClock});
    // Every service not set here is built by the constructor.
    return std::make_unique<AppEnvironment>(std::move(services), std::move(platform), config);
}

AppEnvironment::AppEnvironment(Services services, Platform platform, const AccountConfig &config)
    : m_s(std::move(services))
    , m_platform(std::move(platform))
{
    auto &p = m_platform;
    // Only these platform members are required; every other one is checked before use or given a
    // fallback below.
    Q_ASSERT(p.clock && p.wallClock && p.workspace && p.accessibility && p.keychain && p.http && p.defaults);
    // A test platform that gives only screen frames gets areas derived from them, with both
    // rectangles of each area set to the same frame.
    if (!p.screenAreas && p.screens) {
        p.screenAreas = [screens = p.screens] {
            QList<ScreenArea> areas;
            for (const QRectF &frame : screens())
                areas << ScreenArea{frame.toRect(), frame.toRect()};
            return areas;
        };
    }
    if (!m_s.notifications)
        m_s.notifications = std::make_shared<NotificationCenter>();

    // Light and dark follow the desktop's colour scheme while the program runs.
    if (p.colorScheme)
        m_appearance = std::make_unique<DesktopAppearance>(*p.colorScheme);

    // The shell's surfaces; the toasts show under the tray icon.
    Q_ASSERT(m_s.menubar);
    // An aliasing pointer: it shares the menubar's ownership and points at its ToastPresenting
    // side, so no second object exists.
    if (!m_s.toasts)
        m_s.toasts = std::shared_ptr<ToastPresenting>(m_s.menubar, m_s.menubar.get());
    if (!m_s.fieldIcon) {
        FieldIconController::Dependencies icon;
        icon.services = PillServices{p.clock, p.compositor, p.motion, p.floatingWindows};
        icon.workspace = p.workspace;
        icon.screens = p.screens;
        // Returns no field when the probe finds none within FieldIconController::probeDeadline.
        icon.probe = [ax = p.accessibility, clock = p.clock](qint32 pid) -> QCoro::Task<std::optional<FieldIconController::Field>> {
            const auto field = co_await FocusedField::probe(ax, pid, Deadline(clock, FieldIconController::probeDeadline));
            if (!field)
                co_return std::nullopt;
            // A field that is the whole window has no corner of its own to
            // open the pill at: the caret stands for it.
            co_return FieldIconController::Field{field->frame.value_or(field->anchor), field->window, field->extent};
        };
        m_s.fieldIcon = std::make_shared<FieldIconController>(std::move(icon));
    }
    if (!m_s.updates)
        m_s.updates = std::make_shared<NoUpdateFramework>();
    // No-op fallbacks, so callers can invoke openUrl and quit without checking for null.
    if (!p.openUrl)
        p.openUrl = [](const QUrl &) { return false; };
    if (!p.quit)
        p.quit = [] {};

    // The API key is stored in the same keychain that the account's session store uses below,
    // under the same service name.
    if (!m_s.preferences)
        m_s.preferences = std::make_shared<Preferences>(
            p.defaults, KeychainStore(QStringLiteral("io.solvane.app"), QStringLiteral("openrouter-api-key"), p.keychain));
    if (!m_s.shortcuts) {
        Q_ASSERT(p.makeHotKeyGrabber);
        m_s.shortcuts = std::make_shared<ShortcutRegistry>(std::make_shared<HotKeyCenter>(p.makeHotKeyGrabber()));
    }
    if (!m_s.textBridge) {
        TextBridge::Dependencies bridge;
        bridge.accessibility = p.accessibility;
        bridge.clipboard = p.clipboard;
        bridge.primary = p.primary;
        bridge.keys = p.keyEvents;
        bridge.workspace = p.workspace;
        bridge.clock = p.clock;
        bridge.presses = p.pointerPresses;
        bridge.terminals = p.terminalProcesses;
        // The bridge is always wrapped in TextBridgeConformance before anyone else receives it.
        m_s.textBridge = std::make_shared<TextBridgeConformance>(std::make_shared<TextBridge>(bridge));
    }

    // The backend's account service and the profile sync over it; an account
    // service passed in comes with its own profile sync.
    if (!m_s.accountService) {
        SupabaseAuthOptions options;
        options.clock = p.clock;
        options.wallClock = p.wallClock;
        // Session tokens go to the keychain through a KeychainSessionStore under the app's
        // identifier.
        auto backend = std::make_shared<SupabaseAccountService>(
            config, p.http, std::make_shared<KeychainSessionStore>(QStringLiteral("io.solvane.app"), p.keychain),
            options);
        m_s.accountService = backend;
        // Profile sync is built only beside a backend created here; an account service passed in
        // without a profile sync fails the assertion below.
        if (!m_s.profileSync)
            m_s.profileSync = std::make_shared<SupabaseProfileSyncService>(backend, p.defaults);
    }
    Q_ASSERT(m_s.profileSync);

    // One provider object serves as both provider arguments of billing and as the source of the
    // token adapter used by the AI and transcription clients.
    auto providers = std::make_shared<AccountServiceProviders>(m_s.accountService);
    if (!m_s.billingService)
        m_s.billingService = std::make_shared<SupabaseBillingService>(p.http, config.url, config.publishableKey,
                                                                      providers, providers);
    auto tokens = std::make_shared<AccountAccessTokenAdapter>(providers);

    if (!m_s.authCoordinator)
        m_s.authCoordinator = std::make_shared<AuthCoordinator>(
            m_s.accountService, std::make_shared<LiveWebAuth>(p.clock, p.openUrl), p.clock, *windowEffects().compositor,
            desktopScreens());

    // The user's masking settings apply to every completion.
    if (!m_s.aiClient) {
        // Held weakly so that the AI client does not keep the preferences alive; once they are
        // gone, every completion uses the default privacy policy.
        std::weak_ptr<Preferences> preferences = m_s.preferences;
        m_s.aiClient = std::make_shared<AIClient>(
            p.http, endpoint(config, QStringLiteral("/functions/v1/ai-proxy")), config.publishableKey,
            AIClient::requestTimeout(), tokens, std::make_shared<NLMasker>(p.makeNameTagger, p.languageRecognizer),
            [preferences] {
                if (auto prefs = preferences.lock())
                    return prefs->privacy().resolvedPolicy();
                return PrivacyPreferences{}.resolvedPolicy();
            },
            p.clock);
    }

    // Set only when the HUD is built here, so a HUD passed in never gets the upgrade route.
    std::shared_ptr<RewriteHUDController> statusDisplay;
    if (!m_s.rewriteHUD) {
        RewriteHUDController::Dependencies hud;
        hud.services = PillServices{p.clock, p.compositor, p.motion, p.floatingWindows};
        hud.clipboard = p.clipboard;
        hud.workspace = p.workspace;
        hud.notifications = m_s.notifications.get();
        hud.cursorPosition = p.cursorPosition;
        hud.screens = p.screenAreas;
        statusDisplay = std::make_shared<RewriteHUDController>(hud);
        m_s.rewriteHUD = statusDisplay;
    }
    // One place probe shared by the rewrite coordinator and the screenshot coordinator.
    m_placeProbe = std::make_shared<DesktopRewritePlaceProbe>(p.workspace, p.accessibility, p.terminalProcesses);
    if (!m_s.rewriteCoordinator)
        m_s.rewriteCoordinator = std::make_shared<RewriteCoordinator>(m_s.textBridge, m_s.aiClient, m_s.rewriteHUD,
                                                                      m_placeProbe, p.clock);
    m_settingsRoutes = std::make_shared<ClosureSettingsOpener>();
    // The limit pill's upgrade opens the plan pane.
    if (statusDisplay) {
        // Weak, so the HUD does not keep the settings routes alive; after they are gone, the
        // upgrade button does nothing.
        std::weak_ptr<SettingsOpening> opener = m_settingsRoutes;
        statusDisplay->onUpgrade = [opener] {
            if (auto settings = opener.lock())
                settings->openUpgrade();
        };
    }

    if (!m_s.screenCapture) {
        std::weak_ptr<Preferences> preferences = m_s.preferences;
        m_s.screenCapture = std::make_shared<ScreenshotCapture>(
            p.windowCapturer, p.wallClock, p.workspace, p.accessibility, [preferences]() -> QCoro::Task<QSet<QString>> {
                QSet<QString> excluded;
                if (auto prefs = preferences.lock()) {
                    for (const QString &id : prefs->privacy().excludedAppBundleIDs)
                        excluded.insert(id);
                }
                co_return excluded;
            });
    }

    // Built unconditionally, because dictation and nothing else in this constructor uses it.
    m_transcription = std::make_shared<TranscriptionClient>(
        p.http, endpoint(config, QStringLiteral("/functions/v1/transcribe")), config.publishableKey, tokens);

    if (!m_s.popupController) {
        PopupController::Dependencies popup;
        popup.services = PillServices{p.clock, p.compositor, p.motion, p.floatingWindows};
        popup.desktop = p.popupDesktop;
        popup.clipboard = p.clipboard;
        popup.keyboardHold = p.keyboardHold;
        popup.cursorPosition = p.cursorPosition;
        popup.screens = p.screenAreas;
        m_s.popupController = std::make_shared<PopupController>(popup);
    }

    // Every dictation of the popup records the microphone and is transcribed
    // by the backend, or recognised on this computer when switched on.
    if (p.outputVolume && p.defaults)
        m_ducker = std::make_shared<OutputVolumeDucker>(p.outputVolume, p.defaults);
    if (m_s.popupController && p.audioCapture) {
        CloudDictationServices audio;
        // Waits up to 3 s for the device list; changes is null when the device object does not
        // implement AudioDeviceChanges, as dynamic_pointer_cast returns null then.
        auto deviceListKnown = [devices = p.audioDevices,
                                changes = std::dynamic_pointer_cast<AudioDeviceChanges>(p.audioDevices),
                                clock = p.clock] { return waitForDeviceList(devices, changes, clock, seconds(3)); };
        audio.permissions = std::make_shared<LivePermissionRequester>(p.audioDevices, nullptr, deviceListKnown);
        audio.capture = p.audioCapture;
        audio.devices = p.audioDevices;
        audio.ducker = m_ducker;
        audio.defaults = p.defaults;
        audio.clock = p.clock;
        // Cloud transcription is the default and stays the other branch of the switch below.
        DictationFactory dictation = cloudDictationFactory(cloudTranscription(m_transcription), audio);
        // On this computer instead, when the user defaults say so.
        if (p.makeSpeechEngine) {
            auto decoder = std::make_shared<SpeechDecoder>(p.makeSpeechEngine(), p.clock);
            OnDeviceDictationServices local;
            local.permissions = std::make_shared<LivePermissionRequester>(
                p.audioDevices, [decoder] { return !decoder->installedLocales().isEmpty(); }, deviceListKnown);
            local.capture = p.audioCapture;
            local.devices = p.audioDevices;
            local.deviceChanges = std::dynamic_pointer_cast<AudioDeviceChanges>(p.audioDevices);
            local.decoder = decoder;
            local.defaults = p.defaults;
            local.clock = p.clock;
            dictation = switchedDictationFactory(p.defaults, std::move(dictation), onDeviceDictationFactory(local));
        }
        // Every dictation the popup starts is created by this factory.
        m_s.popupController->setMakeDictator(std::move(dictation));
    }

    if (!m_s.askCoordinator) {
        ScreenshotPopupCoordinator::Dependencies ask;
        ask.textBridge = m_s.textBridge;
        ask.aiClient = m_s.aiClient;
        ask.presenter = m_s.popupController;
        ask.screenCapture = m_s.screenCapture;
        ask.settingsOpener = m_settingsRoutes;
        ask.places = m_placeProbe;
        ask.clock = p.clock;
        m_s.askCoordinator = std::make_shared<ScreenshotPopupCoordinator>(ask);
    }

    m_selectionHint = std::make_shared<SelectionHint>(p.workspace, p.accessibility, p.clock);
    // Whether the keyboard focus is in a password field, ours among them.
    m_passwordField = std::make_shared<PasswordFieldFocus>(PasswordFieldFocus::Sources{
        p.accessibility, p.workspace, p.clock, p.terminalProcesses, &secretFieldHasFocus});
    if (!m_s.controlGestureWatcher) {
        m_s.controlGestureWatcher = std::make_shared<ControlGestureWatcher>(
            ModifierFlag::control, GestureKinds{}, seconds(0.6), seconds(0.45), seconds(0.09), seconds(0.3),
            m_selectionHint->watch(p.makeFlagsSource ? p.makeFlagsSource() : nullptr),
            std::make_shared<TaskScheduler>(p.clock));
        // Only a watcher built here is given the keyboard hold; one passed in is left as it is.
        m_s.controlGestureWatcher->setKeyboardHold(p.keyboardHold);
    }
    if (m_s.controlGestureWatcher) {
        // Weak, so that a selection hint outliving the watcher does nothing instead of reviving
        // it.
        m_selectionHint->setOnNoSelection([watcher = std::weak_ptr<ControlGestureWatcher>(m_s.controlGestureWatcher)] {
            if (auto alive = watcher.lock())
                alive->noSelectionFound();
        });
    }
    if (!m_s.sidePanelController) {
        SidePanelController::Dependencies panel;
        panel.services = PillServices{p.clock, p.compositor, p.motion, p.floatingWindows};
        panel.makeMonitor = p.makePointerMonitor;
        panel.screens = p.screens;
        panel.cursorPosition = p.cursorPosition;
        m_s.sidePanelController = std::make_shared<SidePanelController>(std::move(panel));
    }
    if (!m_s.leftEdgeWatcher)
        m_s.leftEdgeWatcher = std::make_shared<LeftEdgeWatcher>(
            2, [screens = p.screens] { return LeftEdgeWatcher::leftmostEdgeX(screens ? screens() : QList<QRectF>()); },
            std::make_unique<PointerEdgeEventSource>(p.makePointerMonitor));
    if (!m_s.permissions) {
        // The microphone is decided on the sound server's device list once it
        // has been read, never on the empty list of the first moments.
        LivePermissionChecker::InputDevices input;
        // Three answers: no device service counts as a microphone present, an unread list is
        // undecided (nullopt), and a read list reports whether any input device exists.
        input.exist = [devices = p.audioDevices]() -> std::optional<bool> {
            if (!devices)
                return true;
            if (!devices->isListKnown())
                return std::nullopt;
            return !devices->inputDevices().empty();
        };
        input.known = [devices = p.audioDevices, changes = std::dynamic_pointer_cast<AudioDeviceChanges>(p.audioDevices),
                       clock = p.clock](Duration limit) { return waitForDeviceList(devices, changes, clock, limit); };
        m_s.permissions = std::make_shared<PermissionStatusStore>(
            std::make_shared<LivePermissionChecker>(p.accessibility, nullptr, std::move(input)), p.clock);
    }
    if (!m_s.onboarding) {
        OnboardingWindowController::PickerFactory makePicker;
        if (p.audioDevices && p.audioCapture) {
            // Each call creates a new level meter and picker model over the shared capture;
            // without devices or capture, onboarding gets an empty factory.
            makePicker = [devices = p.audioDevices, capture = p.audioCapture, defaults = p.defaults,
                          clock = p.clock]() -> std::unique_ptr<AudioInputPickerModel> {
                auto meter = std::make_unique<MicLevelMeter>(std::make_shared<CaptureAudioLevelSource>(capture),
                                                             std::vector<Duration>{seconds(0.9), seconds(1.4)}, clock);
                return std::make_unique<AudioInputPickerModel>(devices, std::move(meter),
                                                               AudioInputPreferences(defaults), clock);
            };
        }
        // Save failures become error toasts, through whichever presenter is
        // current when they happen.
        m_s.onboarding = std::make_shared<OnboardingCoordinator>(
            m_s.permissions, m_s.profileSync, p.defaults,
            [this](const QString &message) { m_s.toasts->present(ToastSeverity::error, message); }, windowEffects(),
            std::move(makePicker));
    }

    // The settings window, also the home window, over the services above.
    if (!m_s.settingsDeepLink)
        m_s.settingsDeepLink = std::make_shared<SettingsDeepLink>();
    if (!m_s.settingsBanner)
        m_s.settingsBanner = std::make_shared<SettingsBannerStore>();
    if (!m_s.urlOpener)
        m_s.urlOpener = std::make_shared<DesktopUrlOpener>();
    // The panes about this computer: how to use, privacy and system.
    {
        DevicePaneServices device;
        device.defaults = p.defaults;
        device.audioDevices = p.audioDevices;
        device.audioDeviceChanges = std::dynamic_pointer_cast<AudioDeviceChanges>(p.audioDevices);
        // Never offered for exclusion: this application's own entries.
        device.applications = std::make_shared<DesktopApplicationDirectory>(DesktopApplicationDirectory::Own{
            QCoreApplication::applicationName(), QCoreApplication::applicationFilePath()});
        device.notifications = m_s.notifications.get();
        device.makeClip = [effects = windowEffects()] { return new HowToUseVideo(HowToUseVideo::Clip::settings, effects); };
        // The device panes are installed into settingsPanes first, so the account panes chained
        // next come after them.
        DevicePanes::install(device, m_s.settingsPanes);
    }
    // The profile, writing style and account panes with their modals.
    m_s.settingsPanes = SettingsPaneFactory::chain(std::move(m_s.settingsPanes), {&AccountPanes::pane, &AccountPanes::modal});
    if (!m_s.settingsWindow) {
        // Plan & billing and the upgrade modal, after any builder passed in.
        PlanBillingPanes(*m_s.notifications, std::make_shared<GuiApplicationActivation>())
            .install(m_s.settingsPanes);
        SettingsServices settings;
        settings.preferences = m_s.preferences;
        settings.account = m_s.accountService;
        settings.billing = m_s.billingService;
        settings.profileSync = m_s.profileSync;
        settings.permissions = m_s.permissions;
        settings.urlOpener = m_s.urlOpener;
        settings.clock = p.clock;
        settings.toasts = m_s.toasts;
        settings.motion = p.motion;
        settings.deepLink = m_s.settingsDeepLink.get();
        settings.bannerStore = m_s.settingsBanner.get();
        // The handlers are read when the account is deleted, not now, so ones assigned after
        // construction are used; without a deletion handler, the signed-out handler runs instead.
        settings.onAccountDeleted = [onDeleted = m_onAccountDeleted, onSignedOut = m_onSignedOut] {
            if (auto deleted = *onDeleted)
                deleted();
            else if (auto signedOut = *onSignedOut)
                signedOut();
        };
        // The window holds the flags and the banner for as long as it lives.
        m_s.settingsWindow = std::make_shared<SettingsWindowController>(
            [settings, deepLink = m_s.settingsDeepLink, banner = m_s.settingsBanner, panes = m_s.settingsPanes,
             onSignedOut = m_onSignedOut]() -> QWidget * {
                // The factory creates a new root view each time it is called, all sharing the same
                // services and panes.
                return new SettingsRootView(settings, panes, [onSignedOut] {
                    if (auto signedOut = *onSignedOut)
                        signedOut();
                });
            },
            *windowEffects().compositor, desktopScreens());
    }
}

AppEnvironment::~AppEnvironment() = default;

WindowEffects AppEnvironment::windowEffects() const
{
    const auto &p = m_platform;
    // Platform::live always sets these three; a platform built any other way must set them before
    // windowEffects is called.
    Q_ASSERT(p.compositor && p.motion && p.occlusion);
    return WindowEffects{p.compositor, p.motion, p.occlusion, desktopScreens()};
}

DesktopScreens AppEnvironment::desktopScreens() const
{
    // Combines the screen areas and the cursor position, and every window built above receives it.
    return DesktopScreens{m_platform.screenAreas, m_platform.cursorPosition};
}

std::shared_ptr<SettingsOpening> AppEnvironment::settingsOpener() const
{
    // The same routes object that the HUD's upgrade button and the screenshot coordinator use.
    return m_settingsRoutes;
}

} // namespace solvane
