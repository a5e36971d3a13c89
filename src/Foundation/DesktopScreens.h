#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <functional>
#include <optional>

namespace solvane {

// One attached screen, in global coordinates (top-left origin): all of it,
// and the part windows are placed in (without the desktop's panels and docks).
struct ScreenArea
{
    QRect frame;
    QRect workArea;

    bool operator==(const ScreenArea &) const = default;
};

// Where the screens are and where the pointer is, for the windows that place
// themselves on a screen. The composition root hands out the desktop's own;
// either may be missing (then there is no screen, and the pointer is at 0,0).
struct DesktopScreens
{
    // The attached screens, the primary one first.
    std::function<QList<ScreenArea>()> screens;
    std::function<QPoint()> pointer;

    QList<ScreenArea> list() const { return screens ? screens() : QList<ScreenArea>(); }
    QPoint pointerPosition() const { return pointer ? pointer() : QPoint(); }
    // The primary screen; nothing without a screen.
    std::optional<ScreenArea> primary() const
    {
        const QList<ScreenArea> all = list();
        return all.isEmpty() ? std::nullopt : std::optional<ScreenArea>(all.first());
    }
    // The screen whose frame holds `point`, else the primary one.
    std::optional<ScreenArea> at(QPoint point) const
    {
        const QList<ScreenArea> all = list();
        for (const ScreenArea &screen : all) {
            if (screen.frame.contains(point))
                return screen;
        }
        return all.isEmpty() ? std::nullopt : std::optional<ScreenArea>(all.first());
    }
};

} // namespace solvane
