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
#include "AppCore/SelectionHint.h"
#include "AudioInput/CloudDictationFactory.h"
#include "AudioInput/OutputVolumeDucker.h"
#include "AudioInput/PermissionRequesting.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Masking/NLMasker.h"
#include "Onboarding/AuthCoordinator.h"
#include "Onboarding/LiveWebAuth.h"
#include "Onboarding/AudioInputPickerModel.h"
#include "Onboarding/CaptureAudioLevelSource.h"
#include "Onboarding/MicLevelMeter.h"
#include "Onboarding/OnboardingCoordinating.h"
#include "Onboarding/OnboardingCoordinator.h"
#include "PermissionsKit/LivePermissionChecker.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/Audio/PulseAudioDevices.h"
#include "Platform/Audio/PulseAudioOutputVolume.h"
#include "Platform/Audio/QtAudioCapture.h"
#include "Platform/DesktopEffects/CompositorStatus.h"
#include "Platform/DesktopEffects/FloatingWindowHints.h"
#include "Platform/DesktopEffects/MotionPreference.h"
#include "Platform/DesktopEffects/X11PopupDesktop.h"
#include "Platform/Http/QtHttpClient.h"
#include "Platform/KeyMonitor/X11GlobalKeyMonitor.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Pasteboard/X11Pasteboard.h"
#include "Platform/WindowCapture/X11WindowCapturer.h"
#include "Platform/Workspace/X11Workspace.h"
#include "Popup/PopupController.h"
#include "Popup/RewriteHUDController.h"
#include "Popup/RewriteHUDView.h"
#include "Preferences/Preferences.h"
#include "Rewrite/DesktopRewritePlaceProbe.h"
#include "Rewrite/PopupControlling.h"
#include "Rewrite/RewriteCoordinator.h"
#include "Rewrite/ScreenshotPopupCoordinator.h"
#include "ScreenCapture/ScreenshotCapture.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/GlobalFlagsChangedSource.h"
#include "Shortcuts/TaskScheduler.h"

#include <QSet>

namespace solvane {

namespace {

QUrl endpoint(const AccountConfig &config, const QString &path)
{
    QString base = config.url.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

} // namespace

AppEnvironment::Platform AppEnvironment::Platform::live()
{
    Platform p;
    p.clock = Clock::system();
    p.workspace = std::make_shared<X11Workspace>();
    p.accessibility = std::make_shared<AtspiAccessibility>();
    p.keychain = Keychain::system();
    p.http = std::make_shared<QtHttpClient>();
    p.defaults = UserDefaults::standard();
    p.windowCapturer = std::make_shared<X11WindowCapturer>(p.workspace);
    p.audioDevices = std::make_shared<PulseAudioDevices>();
    p.audioCapture = std::make_shared<QtAudioCapture>();
    p.outputVolume = std::make_shared<PulseAudioOutputVolume>();
    p.clipboard = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::clipboard);
    p.compositor = &CompositorStatus::system();
    p.motion = &MotionPreference::system();
    p.floatingWindows = &FloatingWindowHints::system();
    p.popupDesktop = std::make_shared<X11PopupDesktop>();
    p.makeFlagsSource = [] {
        return std::make_unique<GlobalFlagsChangedSource>(std::make_unique<X11GlobalKeyMonitor>());
    };
    return p;
}

AppEnvironment::AppEnvironment(Services services, Platform platform, const AccountConfig &config)
    : m_s(std::move(services))
    , m_platform(std::move(platform))
{
    Q_ASSERT(m_s.preferences && m_s.shortcuts && m_s.textBridge && m_s.toasts);
    auto &p = m_platform;

    // The backend's account service and the profile sync over it; an account
    // service passed in comes with its own profile sync.
    if (!m_s.accountService) {
        auto backend = std::make_shared<SupabaseAccountService>(
            config, p.http, std::make_shared<KeychainSessionStore>(QStringLiteral("io.solvane.app"), p.keychain));
        m_s.accountService = backend;
        if (!m_s.profileSync)
            m_s.profileSync = std::make_shared<SupabaseProfileSyncService>(backend, p.defaults);
    }
    Q_ASSERT(m_s.profileSync);

    auto providers = std::make_shared<AccountServiceProviders>(m_s.accountService);
    if (!m_s.billingService)
        m_s.billingService = std::make_shared<SupabaseBillingService>(p.http, config.url, config.publishableKey,
                                                                      providers, providers);
    auto tokens = std::make_shared<AccountAccessTokenAdapter>(providers);

    if (!m_s.authCoordinator)
        m_s.authCoordinator = std::make_shared<AuthCoordinator>(m_s.accountService, std::make_shared<LiveWebAuth>(p.clock),
                                                                p.clock);

    // The user's masking settings apply to every completion.
    if (!m_s.aiClient) {
        std::weak_ptr<Preferences> preferences = m_s.preferences;
        m_s.aiClient = std::make_shared<AIClient>(
            p.http, endpoint(config, QStringLiteral("/functions/v1/ai-proxy")), config.publishableKey,
            AIClient::requestTimeout(), tokens, std::make_shared<NLMasker>(),
            [preferences] {
                if (auto prefs = preferences.lock())
                    return prefs->privacy().resolvedPolicy();
                return PrivacyPreferences{}.resolvedPolicy();
            },
            p.clock);
    }

    std::shared_ptr<RewriteHUDController> statusDisplay;
    if (!m_s.rewriteHUD) {
        RewriteHUDController::Dependencies hud;
        hud.services = PillServices{p.clock, p.compositor, p.motion, p.floatingWindows};
        hud.clipboard = p.clipboard;
        hud.workspace = p.workspace;
        statusDisplay = std::make_shared<RewriteHUDController>(hud);
        m_s.rewriteHUD = statusDisplay;
    }
    m_placeProbe = std::make_shared<DesktopRewritePlaceProbe>(p.workspace, p.accessibility);
    if (!m_s.rewriteCoordinator)
        m_s.rewriteCoordinator = std::make_shared<RewriteCoordinator>(m_s.textBridge, m_s.aiClient, m_s.rewriteHUD,
                                                                      m_placeProbe, p.clock);
    if (!m_s.settingsOpener)
        m_s.settingsOpener = std::make_shared<ClosureSettingsOpener>([](const QString &) {}, [] {});
    // The limit pill's upgrade opens the plan pane.
    if (statusDisplay) {
        std::weak_ptr<SettingsOpening> opener = m_s.settingsOpener;
        statusDisplay->onUpgrade = [opener] {
            if (auto settings = opener.lock())
                settings->openUpgrade();
        };
    }

    if (!m_s.screenCapture) {
        std::weak_ptr<Preferences> preferences = m_s.preferences;
        m_s.screenCapture = std::make_shared<ScreenshotCapture>(
            p.windowCapturer, p.workspace, p.accessibility, [preferences]() -> QCoro::Task<QSet<QString>> {
                QSet<QString> excluded;
                if (auto prefs = preferences.lock()) {
                    for (const QString &id : prefs->privacy().excludedAppBundleIDs)
                        excluded.insert(id);
                }
                co_return excluded;
            });
    }

    m_transcription = std::make_shared<TranscriptionClient>(
        p.http, endpoint(config, QStringLiteral("/functions/v1/transcribe")), config.publishableKey, tokens);

    if (!m_s.popupController) {
        PopupController::Dependencies popup;
        popup.services = PillServices{p.clock, p.compositor, p.motion, p.floatingWindows};
        popup.desktop = p.popupDesktop;
        popup.clipboard = p.clipboard;
        m_s.popupController = std::make_shared<PopupController>(popup);
    }

    // Every dictation of the popup records the microphone and is transcribed by the backend.
    if (p.outputVolume && p.defaults)
        m_ducker = std::make_shared<OutputVolumeDucker>(p.outputVolume, p.defaults);
    if (m_s.popupController && p.audioCapture) {
        CloudDictationServices audio;
        audio.permissions = std::make_shared<LivePermissionRequester>();
        audio.capture = p.audioCapture;
        audio.devices = p.audioDevices;
        audio.ducker = m_ducker;
        audio.defaults = p.defaults ? p.defaults : UserDefaults::standard();
        if (p.clock)
            audio.clock = p.clock;
        m_s.popupController->setMakeDictator(cloudDictationFactory(cloudTranscription(m_transcription), audio));
    }

    if (!m_s.askCoordinator) {
        ScreenshotPopupCoordinator::Dependencies ask;
        ask.textBridge = m_s.textBridge;
        ask.aiClient = m_s.aiClient;
        ask.presenter = m_s.popupController;
        ask.screenCapture = m_s.screenCapture;
        ask.settingsOpener = m_s.settingsOpener;
        ask.places = m_placeProbe;
        ask.clock = p.clock;
        m_s.askCoordinator = std::make_shared<ScreenshotPopupCoordinator>(ask);
    }

    m_selectionHint = std::make_shared<SelectionHint>(p.workspace, p.accessibility, p.clock);
    if (!m_s.controlGestureWatcher) {
        m_s.controlGestureWatcher = std::make_shared<ControlGestureWatcher>(
            ModifierFlag::control, GestureKinds{}, seconds(0.6), seconds(0.45), seconds(0.09), seconds(0.3),
            m_selectionHint->watch(p.makeFlagsSource ? p.makeFlagsSource() : nullptr),
            std::make_shared<TaskScheduler>(p.clock));
    }
    if (!m_s.sidePanelController)
        m_s.sidePanelController = std::make_shared<NullSidePanel>();
    if (!m_s.leftEdgeWatcher)
        m_s.leftEdgeWatcher = std::make_shared<NullLeftEdgeWatcher>();
    if (!m_s.permissions)
        m_s.permissions = std::make_shared<PermissionStatusStore>(std::make_shared<LivePermissionChecker>(p.accessibility),
                                                                  p.clock);
    if (!m_s.onboarding) {
        OnboardingWindowController::PickerFactory makePicker;
        if (p.audioDevices && p.audioCapture) {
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
            [this](const QString &message) { m_s.toasts->present(ToastSeverity::error, message); },
            std::move(makePicker));
    }
}

AppEnvironment::~AppEnvironment() = default;

} // namespace solvane
