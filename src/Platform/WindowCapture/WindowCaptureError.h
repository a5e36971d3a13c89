#pragma once

#include <QString>

namespace solvane {

// Why the window capturer gave no image.
struct WindowCaptureError
{
    enum class Kind {
        displayUnavailable, // the display cannot be asked for its windows
        noWindow,           // the frontmost application has no window worth capturing
        captureFailed,      // the window's own pixels could not be read
    };

    Kind kind = Kind::captureFailed;
    QString detail; // technical text for the log; never shown

    bool operator==(const WindowCaptureError &) const = default;
};

} // namespace solvane
