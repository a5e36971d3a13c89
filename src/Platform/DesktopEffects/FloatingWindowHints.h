#pragma once

#include <QRegion>
#include <optional>

class QWindow;

namespace solvane {

// What a floating panel asks of the window manager beyond Qt's window flags:
// to stay on whichever desktop the user is on, to let pointer input through
// (as an input shape, so the window is never re-mapped), and a blur behind
// its translucent surfaces where the window manager offers one.
class FloatingWindowHints
{
public:
    virtual ~FloatingWindowHints() = default;

    // Marks the window as shown on every desktop and kept out of taskbars
    // and pagers. Call once the native window exists, before it is shown.
    virtual void keepOnEveryDesktop(QWindow *window) = 0;

    // Where the window takes pointer input, in window coordinates: an empty
    // region lets every press and motion through to the windows below; none
    // gives the whole window back its input.
    virtual void setInputRegion(QWindow *window, const std::optional<QRegion> &region) = 0;

    // Asks for the backdrop inside `region` (window coordinates) to be
    // blurred; an empty region withdraws the request. Ignored by window
    // managers that have no such effect.
    virtual void setBlurBehind(QWindow *window, const QRegion &region) = 0;
};

} // namespace solvane
