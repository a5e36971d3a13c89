#pragma once

#include <QString>

namespace solvane {

enum class ToastSeverity { info, warning, error, success };

// Shows a short background message to the user (under the tray icon).
// Main thread.
class ToastPresenting
{
public:
    virtual ~ToastPresenting() = default;
    virtual void present(ToastSeverity severity, const QString &message) = 0;
};

} // namespace solvane
