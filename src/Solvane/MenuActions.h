#pragma once

#include "Solvane/ShellState.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

namespace solvane {

class AudioDeviceEnumerating;
class AuthCoordinator;
class CommunicationLanguageCache;
class MenubarController;
class NotificationCenter;
class OnboardingCoordinating;
class SettingsBannerStore;
class SettingsDeepLink;
class UpdaterController;
enum class MenubarAction;

// What the tray menu's items do, what its microphone and language submenus
// list, and the ways into the settings window (the menu, the home window,
// the settings' own links). Main thread.
class MenuActions : public QObject
{
public:
    // What the menu's items open and the submenus read. The microphones and
    // the stored choice may be missing (no microphone submenu, nothing
    // stored); the services are required.
    struct Services
    {
        std::shared_ptr<MenubarController> menubar;
        // The sign-in window.
        std::shared_ptr<AuthCoordinator> auth;
        std::shared_ptr<OnboardingCoordinating> onboarding;
        // Which view the settings window opens on, and its banner.
        std::shared_ptr<SettingsDeepLink> settingsDeepLink;
        std::shared_ptr<SettingsBannerStore> settingsBanner;
        std::shared_ptr<AudioDeviceEnumerating> audioDevices;
        // The microphone the user chose (a device's UID; empty or the system
        // default's UID when none is chosen), and storing a new choice.
        std::function<QString()> chosenMicrophone;
        std::function<void(const QString &)> chooseMicrophone;
        // Opens a web page in the browser; ends the application.
        std::function<bool(const QUrl &)> openUrl;
        std::function<void()> quit;
    };

    MenuActions(Services services, const ShellState &state, NotificationCenter &center, UpdaterController &updater,
                CommunicationLanguageCache &languages);

    void handle(MenubarAction action);
    // Reopening the application: the home window while unlocked.
    void openHome();
    // Asks for the settings window on the view its deep link names.
    void postOpenSettings();
    // The microphone and language submenus of the tray menu.
    void configureMenuSources();
    // The settings' own links: the provider view with a banner, and the
    // upgrade view.
    void openProviderModel(const QString &banner);
    void openUpgrade();

private:
    void activateSelf();

    Services m_s;
    const ShellState &m_state;
    NotificationCenter &m_center;
    UpdaterController &m_updater;
    CommunicationLanguageCache &m_languages;
};

} // namespace solvane
