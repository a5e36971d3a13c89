#pragma once

#include "Settings/SettingsWindowing.h"
#include "SidePanel/FieldIconControlling.h"
#include "SidePanel/LeftEdgeWatching.h"
#include "SidePanel/SidePanelControlling.h"
#include "DesignSystem/ToastPresenting.h"
#include "Settings/SettingsPaneFactory.h"
#include "Foundation/DesktopScreens.h"

#include <QList>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace solvane {

class Accessibility;
class AudioCapture;
class AudioDeviceEnumerating;
class AccountService;
class AIStreaming;
class AskCoordinating;
class AuthCoordinator;
class BillingService;
class Clock;
class CompositorStatus;
class ClosureSettingsOpener;
class ColorSchemePreference;
class ControlGestureWatcher;
class DesktopAppearance;
class FlagsChangedEventSource;
class FloatingWindowHints;
class HotKeyGrabber;
class HttpClient;
class KeyEvents;
class KeyboardHold;
class Keychain;
class LanguageRecognizer;
class MenubarController;
class MotionPreference;
class NotificationCenter;
class NameTagger;
class OnboardingCoordinating;
class OutputVolumeControlling;
class OutputVolumeDucker;
class Pasteboard;
class PointerMonitor;
class PointerPressLog;
class PasswordFieldFocus;
class PermissionStatusStore;
class PopupControlling;
class PopupDesktop;
class Preferences;
class ProfileSyncService;
class RewriteCoordinator;
class RewriteHUDPresenting;
class RewritePlaceProbing;
class ScreenCapturing;
class SelectionHint;
class TerminalProcesses;
class SettingsBannerStore;
class SettingsDeepLink;
class SettingsOpening;
class ShortcutRegistry;
class SpeechEngine;
class TaskbarPresence;
class TextBridging;
class TranscriptionClient;
class UpdateFramework;
class UrlOpener;
class UserDefaults;
class WallClock;
class WindowOcclusion;
struct WindowEffects;
class WindowCapturer;
class Workspace;
struct AccountConfig;

// The composition root: the one place that picks concrete implementations.
// `Platform::live()` builds the desktop facilities (X11, AT-SPI, PulseAudio,
// Secret Service, HTTP, the real clock); the constructor builds every
// service not passed in over them, in a fixed order, wires them to each
// other and hands out interfaces for the life of the process. Tests pass
// fakes for the platform and for any service they want to watch. Main thread.
class AppEnvironment
{
public:
    // The desktop facilities the services are built over. `live()` gives the
    // X11, AT-SPI, Secret Service and network ones.
    struct Platform
    {
        std::shared_ptr<Clock> clock;
        // Calendar time, for token expiries, the update feed and screenshot
        // stamps.
        std::shared_ptr<WallClock> wallClock;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Accessibility> accessibility;
        std::shared_ptr<Keychain> keychain;
        std::shared_ptr<HttpClient> http;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<WindowCapturer> windowCapturer;
        std::function<std::unique_ptr<FlagsChangedEventSource>()> makeFlagsSource;
        // The global hot keys' grabber; without one the shortcut registry
        // must be passed in.
        std::function<std::unique_ptr<HotKeyGrabber>()> makeHotKeyGrabber;
        // Synthetic key presses into the focused window.
        std::shared_ptr<KeyEvents> keyEvents;
        // Keeps what the user types after a tap for the pill; may be missing
        // (typing then goes where the focus is until the pill has it).
        std::shared_ptr<KeyboardHold> keyboardHold;
        // Local terminals: whether an application runs one, and whether
        // typing there may be secret (it then counts as a password field);
        // may be missing.
        std::shared_ptr<TerminalProcesses> terminalProcesses;
        // What the masker finds names and the text's language with; either
        // may be missing (no names are masked then, or every language is
        // tried).
        std::function<std::unique_ptr<NameTagger>()> makeNameTagger;
        std::shared_ptr<const LanguageRecognizer> languageRecognizer;
        // Our windows' taskbar entry.
        std::shared_ptr<TaskbarPresence> taskbar;
        // The desktop's light or dark preference the design system follows;
        // none keeps the light look.
        std::shared_ptr<ColorSchemePreference> colorScheme;
        // Opens a web page in the desktop's browser (false when it could not).
        std::function<bool(const QUrl &)> openUrl;
        // Ends the application.
        std::function<void()> quit;
        // The microphones for the tray menu; without one the menu has no
        // microphone submenu.
        std::shared_ptr<AudioDeviceEnumerating> audioDevices;
        // The microphone and the default output (lowered while dictating).
        // Without a microphone the popup keeps its own dictation factory, and
        // the onboarding microphone test has nothing to listen to and lets
        // the user go on.
        std::shared_ptr<AudioCapture> audioCapture;
        // Speech recognition on this computer, for dictation when the user
        // defaults switch it on; without it dictation always goes to the backend.
        std::function<std::unique_ptr<SpeechEngine>()> makeSpeechEngine;
        std::shared_ptr<OutputVolumeControlling> outputVolume;
        // One object per X selection for the whole process: the clipboard
        // (pastes, and where a reply left unpasted goes) and the primary
        // selection (what is highlighted).
        std::shared_ptr<Pasteboard> clipboard;
        std::shared_ptr<Pasteboard> primary;
        // Clicks by window, which tell a terminal's cleared selection; may be missing.
        std::shared_ptr<PointerPressLog> pointerPresses;
        // Where the pointer is, and the attached screens (the primary first),
        // for placing the floating pills.
        std::function<QPoint()> cursorPosition;
        std::function<QList<QRectF>()> screens;
        // The same screens with their work areas (without the desktop's
        // panels), for the pills and windows that place themselves on one;
        // missing: each of `screens` is its own work area.
        std::function<QList<ScreenArea>()> screenAreas;
        // What the floating pills need of the desktop; each may be missing.
        const CompositorStatus *compositor = nullptr;
        MotionPreference *motion = nullptr;
        FloatingWindowHints *floatingWindows = nullptr;
        // Covered windows, for the how-to clips; with the compositor and the
        // motion preference it is required where the environment builds the
        // sign-in, onboarding or settings window.
        WindowOcclusion *occlusion = nullptr;
        // What the ask pill follows: the application in front, clicks,
        // desktops, and the keyboard focus.
        std::shared_ptr<PopupDesktop> popupDesktop;
        // The pointer anywhere on the desktop, for the left-edge watcher and
        // the side panel; one monitor per use, running only while in use.
        std::function<std::unique_ptr<PointerMonitor>()> makePointerMonitor;

        static Platform live();
    };

    // Services the owner may pass in; each one left empty is built here.
    struct Services
    {
        // The process's notification centre.
        std::shared_ptr<NotificationCenter> notifications;
        // The tray menu, which also shows the toasts unless `toasts` is given.
        std::shared_ptr<MenubarController> menubar;
        // The icon beside the focused field.
        std::shared_ptr<FieldIconControlling> fieldIcon;
        std::shared_ptr<SettingsWindowing> settingsWindow;
        std::shared_ptr<UpdateFramework> updates;
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<ShortcutRegistry> shortcuts;
        std::shared_ptr<TextBridging> textBridge;
        std::shared_ptr<AccountService> accountService;
        std::shared_ptr<ProfileSyncService> profileSync;
        std::shared_ptr<BillingService> billingService;
        std::shared_ptr<AuthCoordinator> authCoordinator;
        std::shared_ptr<AIStreaming> aiClient;
        std::shared_ptr<RewriteHUDPresenting> rewriteHUD;
        std::shared_ptr<RewriteCoordinator> rewriteCoordinator;
        std::shared_ptr<PopupControlling> popupController;
        std::shared_ptr<ControlGestureWatcher> controlGestureWatcher;
        std::shared_ptr<SidePanelControlling> sidePanelController;
        std::shared_ptr<LeftEdgeWatching> leftEdgeWatcher;
        std::shared_ptr<ScreenCapturing> screenCapture;
        std::shared_ptr<AskCoordinating> askCoordinator;
        std::shared_ptr<PermissionStatusStore> permissions;
        std::shared_ptr<ToastPresenting> toasts;
        std::shared_ptr<OnboardingCoordinating> onboarding;
        // Where the next settings window opens, for the whole process.
        std::shared_ptr<SettingsDeepLink> settingsDeepLink;
        std::shared_ptr<SettingsBannerStore> settingsBanner;
        // Opens web pages for every pane of the settings window.
        std::shared_ptr<UrlOpener> urlOpener;
        // The views of the settings window's panes; a missing one leaves its
        // slot empty.
        SettingsPaneFactory settingsPanes;
    };

    AppEnvironment(Services services, Platform platform, const AccountConfig &config);
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment &) = delete;
    AppEnvironment &operator=(const AppEnvironment &) = delete;

    // The application's own graph: the live platform, the tray menu with
    // this build's version and the backend the build and the environment name
    // (AccountConfig::defaultConfig).
    static std::unique_ptr<AppEnvironment> live(const QString &version, const QString &buildIdentifier);

    const Platform &platform() const { return m_platform; }
    std::shared_ptr<NotificationCenter> notifications() const { return m_s.notifications; }
    std::shared_ptr<MenubarController> menubar() const { return m_s.menubar; }
    std::shared_ptr<FieldIconControlling> fieldIcon() const { return m_s.fieldIcon; }
    std::shared_ptr<SettingsWindowing> settingsWindow() const { return m_s.settingsWindow; }
    std::shared_ptr<UpdateFramework> updates() const { return m_s.updates; }
    std::shared_ptr<Preferences> preferences() const { return m_s.preferences; }
    std::shared_ptr<AccountService> accountService() const { return m_s.accountService; }
    std::shared_ptr<ProfileSyncService> profileSync() const { return m_s.profileSync; }
    std::shared_ptr<BillingService> billingService() const { return m_s.billingService; }
    std::shared_ptr<AIStreaming> aiClient() const { return m_s.aiClient; }
    std::shared_ptr<ShortcutRegistry> shortcuts() const { return m_s.shortcuts; }
    std::shared_ptr<TextBridging> textBridge() const { return m_s.textBridge; }
    std::shared_ptr<RewriteHUDPresenting> rewriteHUD() const { return m_s.rewriteHUD; }
    std::shared_ptr<RewriteCoordinator> rewriteCoordinator() const { return m_s.rewriteCoordinator; }
    std::shared_ptr<PopupControlling> popupController() const { return m_s.popupController; }
    std::shared_ptr<ControlGestureWatcher> controlGestureWatcher() const { return m_s.controlGestureWatcher; }
    std::shared_ptr<SidePanelControlling> sidePanelController() const { return m_s.sidePanelController; }
    std::shared_ptr<LeftEdgeWatching> leftEdgeWatcher() const { return m_s.leftEdgeWatcher; }
    std::shared_ptr<ScreenCapturing> screenCapture() const { return m_s.screenCapture; }
    std::shared_ptr<SettingsOpening> settingsOpener() const;
    // Where the services' requests to open the settings go; the shell sets
    // what they do.
    ClosureSettingsOpener &settingsRoutes() const { return *m_settingsRoutes; }
    std::shared_ptr<AskCoordinating> askCoordinator() const { return m_s.askCoordinator; }
    std::shared_ptr<PermissionStatusStore> permissions() const { return m_s.permissions; }
    std::shared_ptr<ToastPresenting> toasts() const { return m_s.toasts; }
    std::shared_ptr<OnboardingCoordinating> onboarding() const { return m_s.onboarding; }
    std::shared_ptr<AuthCoordinator> authCoordinator() const { return m_s.authCoordinator; }
    std::shared_ptr<SettingsDeepLink> settingsDeepLink() const { return m_s.settingsDeepLink; }
    std::shared_ptr<SettingsBannerStore> settingsBanner() const { return m_s.settingsBanner; }
    std::shared_ptr<UrlOpener> urlOpener() const { return m_s.urlOpener; }
    // What the settings window calls once the user signed out or deleted
    // the account from it; the shell sets it.
    void setOnSignedOut(std::function<void()> onSignedOut) { *m_onSignedOut = std::move(onSignedOut); }
    // What it calls instead once the account was deleted from it.
    void setOnAccountDeleted(std::function<void()> onDeleted) { *m_onAccountDeleted = std::move(onDeleted); }
    std::shared_ptr<TranscriptionClient> transcriptionClient() const { return m_transcription; }
    // The one ducker of the process; nothing without an output to control.
    std::shared_ptr<OutputVolumeDucker> ducker() const { return m_ducker; }
    std::shared_ptr<RewritePlaceProbing> placeProbe() const { return m_placeProbe; }
    std::shared_ptr<SelectionHint> selectionHint() const { return m_selectionHint; }
    // Whether a password field has the focus, for the gestures.
    std::shared_ptr<PasswordFieldFocus> passwordField() const { return m_passwordField; }

private:
    // What the sign-in, onboarding and settings windows follow of the desktop.
    WindowEffects windowEffects() const;
    // The screens and the pointer, for what places itself on a screen.
    DesktopScreens desktopScreens() const;

    Services m_s;
    Platform m_platform;
    std::shared_ptr<ClosureSettingsOpener> m_settingsRoutes;
    std::shared_ptr<std::function<void()>> m_onSignedOut = std::make_shared<std::function<void()>>();
    std::shared_ptr<std::function<void()>> m_onAccountDeleted = std::make_shared<std::function<void()>>();
    std::unique_ptr<DesktopAppearance> m_appearance;
    std::shared_ptr<TranscriptionClient> m_transcription;
    std::shared_ptr<OutputVolumeDucker> m_ducker;
    std::shared_ptr<RewritePlaceProbing> m_placeProbe;
    std::shared_ptr<SelectionHint> m_selectionHint;
    std::shared_ptr<PasswordFieldFocus> m_passwordField;
};

} // namespace solvane
