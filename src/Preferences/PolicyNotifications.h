#pragma once

#include <QString>

namespace solvane {

// Notifications that announce a changed window-capture, taskbar, side-panel
// or field-icon policy. Each is posted on the default notification centre with
// one Boolean in its user info, under the key named beside it.
namespace PolicyNotifications {

const QString &solvaneScreenCapturePolicyChanged();
const QString &solvaneDockPolicyChanged();
const QString &solvaneSidebarPolicyChanged();
const QString &solvaneFieldIconPolicyChanged();

const QString &allowedKey();       // window capture
const QString &showInDockKey();    // taskbar entry
const QString &showSidebarKey();   // side panel
const QString &showFieldIconKey(); // field icon

} // namespace PolicyNotifications

} // namespace solvane
