#pragma once

#include "Settings/PrivacyPane.h"
#include "Settings/SettingsPaneFactory.h"
#include "Settings/SettingsPane.h"

#include <functional>
#include <memory>

class QWidget;

namespace solvane {

class ApplicationDirectory;
class AudioDeviceChanges;
class AudioDeviceEnumerating;
class NotificationCenter;
class SettingsRootView;
class UserDefaults;

// What the panes about this computer are built from, besides the root
// view's services.
struct DevicePaneServices
{
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<AudioDeviceEnumerating> audioDevices;
    std::shared_ptr<AudioDeviceChanges> audioDeviceChanges;
    std::shared_ptr<ApplicationDirectory> applications;
    // Where the taskbar and side-panel switches are announced; required for
    // the system pane.
    NotificationCenter *notifications = nullptr;
    // The how-to-use clip; without one the pane shows an empty area.
    std::function<QWidget *()> makeClip;
    // Without one, the application picker dialog.
    PrivacyPane::PickApplication pickApplication;
};

// The how-to-use, privacy and system panes. Their models belong to the root
// view: made the first time a pane is shown and kept until the window goes.
namespace DevicePanes {
// The pane's view, or null for a pane built elsewhere.
QWidget *build(const DevicePaneServices &services, SettingsPane pane, SettingsRootView &root);
// Adds the three panes to `factory`. Builders already in it are asked
// first; a null answer from them falls through to these.
void install(const DevicePaneServices &services, SettingsPaneFactory &factory);
// Shows the application picker over `parent` and reports the choice.
void pickWithDialog(const std::shared_ptr<ApplicationDirectory> &applications, QWidget *parent,
                    std::function<void(const QString &id)> chosen);
} // namespace DevicePanes

} // namespace solvane
