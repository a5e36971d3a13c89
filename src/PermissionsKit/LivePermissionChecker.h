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
// reachable, the microphone while an input device exists, and speech always.
// There is no settings page to open for any of them.
class LivePermissionChecker final : public PermissionChecking
{
public:
    // `displayReachable` defaults to "this process talks to an X display",
    // `inputDeviceExists` to "yes".
    explicit LivePermissionChecker(std::shared_ptr<Accessibility> accessibility,
                                   std::function<bool()> displayReachable = {},
                                   std::function<bool()> inputDeviceExists = {});

    PermissionStatus status(Permission permission) const override;
    QCoro::Task<PermissionStatus> request(Permission permission) override;
    void openSystemSettings(Permission permission) override;

private:
    std::shared_ptr<Accessibility> m_accessibility;
    std::function<bool()> m_displayReachable;
    std::function<bool()> m_inputDeviceExists;
};

} // namespace solvane
