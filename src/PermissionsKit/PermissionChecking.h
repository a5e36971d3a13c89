#pragma once

#include "Foundation/Clock.h"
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
    // Waits, at most `limit`, until every status reads the desktop as it is
    // and not as it looks while it is still being found out (the sound
    // server's device list just after start). Nothing to wait for by default.
    virtual QCoro::Task<void> settle(Duration limit)
    {
        Q_UNUSED(limit);
        co_return;
    }
};

} // namespace solvane
