#pragma once

#include <QtGlobal>

namespace solvane {

// Brings an application's window to the front and tells whether it is there.
// Main thread.
class ApplicationActivating
{
public:
    virtual ~ApplicationActivating() = default;

    // Asks the application to become active; false when it has no window to activate.
    virtual bool activate(qint32 pid) = 0;
    // Whether the application owns the active window now.
    virtual bool isActive(qint32 pid) const = 0;
};

} // namespace solvane
