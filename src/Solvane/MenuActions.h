#pragma once

#include "Solvane/ShellState.h"

#include <QObject>

namespace solvane {

class AppEnvironment;
class CommunicationLanguageCache;
class NotificationCenter;
class UpdaterController;
enum class MenubarAction;

// What the tray menu's items do, what its microphone and language submenus
// list, and the ways into the settings window (the menu, the home window,
// the settings' own links). Main thread.
class MenuActions : public QObject
{
public:
    MenuActions(AppEnvironment &environment, const ShellState &state, NotificationCenter &center,
                UpdaterController &updater, CommunicationLanguageCache &languages);

    void handle(MenubarAction action);
    // Reopening the application: the home window while unlocked.
    void openHome();
    // Asks for the settings window on the view its deep link names.
    void postOpenSettings();
    // The microphone and language submenus of the tray menu.
    void configureMenuSources();
    // The settings' own links: the provider banner and the upgrade view.
    void configureSettingsRoutes();

private:
    void activateSelf();

    AppEnvironment &m_environment;
    const ShellState &m_state;
    NotificationCenter &m_center;
    UpdaterController &m_updater;
    CommunicationLanguageCache &m_languages;
};

} // namespace solvane
