#pragma once

#include "Settings/SettingsNavigation.h"
#include "Settings/SettingsPane.h"

#include <functional>

class QWidget;

namespace solvane {

class CommunicationPaneViewModel;
class ProfilePaneViewModel;
class SettingsRootView;

// Builds the profile, writing style and account panes and the
// change-password and delete-account modals for a settings window; gives
// null for every other pane and modal. The profile and style models are made
// once per window and live with it; the profile's name feeds the user chip.
namespace AccountPanes {

QWidget *pane(SettingsPane pane, SettingsRootView &root);
QWidget *modal(SettingsModalKind kind, SettingsRootView &root, std::function<void()> onClose);

ProfilePaneViewModel &profileModel(SettingsRootView &root);
CommunicationPaneViewModel &styleModel(SettingsRootView &root);

} // namespace AccountPanes

} // namespace solvane
