#pragma once

#include "PermissionsKit/PermissionChecking.h"

#include <functional>
#include <memory>
#include <optional>

namespace solvane {

class Accessibility;

// Permissions as the Linux desktop has them. Accessibility is the session's
// accessibility bus being reachable and switched on; asking for it switches
// it on. The desktop has no consent system for screen capture, the
// microphone or speech: screen capture is granted while the X display is
// reachable, speech always, and the microphone while an input device exists;
// with none it is restricted (nothing to allow), and until the device list
// is known it is not determined. There is no settings page to open for any
// of them.
class LivePermissionChecker final : public PermissionChecking
{
public:
    // What the microphone's status reads of the input devices.
    struct InputDevices
    {
        // Whether an input device exists; nothing while the device list is
        // not known yet. Without it: "yes".
        std::function<std::optional<bool>()> exist;
        // Waits, at most the given time, until the device list is known.
        std::function<QCoro::Task<bool>(Duration)> known;
    };

    // `displayReachable` defaults to "this process talks to an X display".
    explicit LivePermissionChecker(std::shared_ptr<Accessibility> accessibility,
                                   std::function<bool()> displayReachable = {}, InputDevices inputDevices = {});

    PermissionStatus status(Permission permission) const override;
    QCoro::Task<PermissionStatus> request(Permission permission) override;
    void openSystemSettings(Permission permission) override;
    QCoro::Task<void> settle(Duration limit) override;

private:
    std::shared_ptr<Accessibility> m_accessibility;
    std::function<bool()> m_displayReachable;
    InputDevices m_inputDevices;
};

} // namespace solvane
