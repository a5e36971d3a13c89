#pragma once

#include "PermissionsKit/PermissionChecking.h"

#include <functional>
#include <memory>

namespace solvane {

class Accessibility;

// Permissions as the Linux desktop has them. Accessibility is the session's
// accessibility bus being reachable and switched on; asking for it switches
// it on. The desktop has no consent system for screen capture, the
// microphone or speech: screen capture is granted while the X display is
// reachable, and the microphone and speech always (a missing microphone is
// the recorder's error, never a permission). There is no settings page to
// open for any of them.
class LivePermissionChecker final : public PermissionChecking
{
public:
    // `displayReachable` defaults to "this process talks to an X display".
    explicit LivePermissionChecker(std::shared_ptr<Accessibility> accessibility,
                                   std::function<bool()> displayReachable = {});

    PermissionStatus status(Permission permission) const override;
    QCoro::Task<PermissionStatus> request(Permission permission) override;
    void openSystemSettings(Permission permission) override;

private:
    std::shared_ptr<Accessibility> m_accessibility;
    std::function<bool()> m_displayReachable;
};

} // namespace solvane
