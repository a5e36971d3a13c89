#include "Settings/PermissionAction.h"

namespace solvane {

PermissionAction PermissionActions::forPermission(Permission permission, PermissionStatus status)
{
    if (status == PermissionStatus::authorized)
        return PermissionAction::hidden;
    // Accessibility cannot be asked for in a dialog; it is switched on in
    // the desktop's settings.
    if (permission == Permission::accessibility)
        return PermissionAction::openSettings;
    if (status == PermissionStatus::notDetermined)
        return PermissionAction::grant;
    return PermissionAction::openSettings;
}

} // namespace solvane
