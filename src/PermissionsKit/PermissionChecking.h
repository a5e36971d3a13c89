#pragma once

#include "PermissionsKit/Permission.h"

#include <QCoro/QCoroTask>

namespace solvane {

// What the permission store needs of the desktop: the current state of a
// permission, a way to ask for it, and a way to show where it is granted.
class PermissionChecking
{
public:
    virtual ~PermissionChecking() = default;

    // Synchronous and cheap: the store reads all four on the main thread.
    virtual PermissionStatus status(Permission permission) const = 0;
    // The state after the attempt, read afresh.
    virtual QCoro::Task<PermissionStatus> request(Permission permission) = 0;
    virtual void openSystemSettings(Permission permission) = 0;
};

} // namespace solvane
