#pragma once

#include "PermissionsKit/Permission.h"

namespace solvane {

// What a permission control offers for one permission in one state: nothing,
// asking for it, or sending the user to the desktop's settings.
enum class PermissionAction { hidden, grant, openSettings };

namespace PermissionActions {
PermissionAction forPermission(Permission permission, PermissionStatus status);
} // namespace PermissionActions

} // namespace solvane
