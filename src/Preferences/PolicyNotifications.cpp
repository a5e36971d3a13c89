/*
 * Defines the notification names for policy changes and the payload keys they carry, each as a
 * function that returns one shared string.
 */
#include "Preferences/PolicyNotifications.h"

namespace solvane::PolicyNotifications {

// Each function holds its string in a function-local static, built on the first call with
// thread-safe initialisation and returned by reference, so callers may keep the reference.
#define SOLVANE_CONSTANT_STRING(function, text)                                                                        \
    const QString &function()                                                                                          \
    {                                                                                                                  \
        static const QString value = QStringLiteral(text);                                                             \
        return value;                                                                                                  \
    }

// The four notification names come first, then the four keys.
SOLVANE_CONSTANT_STRING(solvaneScreenCapturePolicyChanged, "io.solvane.screenCapturePolicyChanged")
SOLVANE_CONSTANT_STRING(solvaneDockPolicyChanged, "io.solvane.dockPolicyChanged")
SOLVANE_CONSTANT_STRING(solvaneSidebarPolicyChanged, "io.solvane.sidebarPolicyChanged")
SOLVANE_CONSTANT_STRING(solvaneFieldIconPolicyChanged, "io.solvane.fieldIconPolicyChanged")
SOLVANE_CONSTANT_STRING(allowedKey, "allowed")
SOLVANE_CONSTANT_STRING(showInDockKey, "showInDock")
SOLVANE_CONSTANT_STRING(showSidebarKey, "showSidebar")
SOLVANE_CONSTANT_STRING(showFieldIconKey, "showFieldIcon")

#undef SOLVANE_CONSTANT_STRING

} // namespace solvane::PolicyNotifications
