#pragma once

#include <QtGlobal>
#include <optional>

namespace solvane {

// When the user last pressed the primary mouse button in a window: in a
// terminal such a click clears the highlighted selection, although the
// terminal keeps serving its old text as the primary selection. Only the
// time is kept, never where or what was clicked.
class PointerPressLog
{
public:
    virtual ~PointerPressLog() = default;

    // The server time (X timestamp, milliseconds) of the last primary-button
    // press made while `window` was the active window; none when there was
    // none since the log started. Callable from any thread.
    virtual std::optional<quint32> lastPressIn(quint32 window) const = 0;
};

} // namespace solvane
