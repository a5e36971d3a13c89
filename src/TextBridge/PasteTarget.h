#pragma once

#include <QtGlobal>

namespace solvane {

// Where a paste must land: an application and, when known, its window (an X
// window id; 0 for whichever window of the application is in front).
struct PasteTarget
{
    qint32 pid = 0;
    quint32 window = 0;

    PasteTarget() = default;
    // From a process id alone, as most callers know it.
    PasteTarget(qint32 processId, quint32 windowId = 0)
        : pid(processId)
        , window(windowId)
    {
    }

    bool operator==(const PasteTarget &) const = default;
};

} // namespace solvane
