#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace solvane {

// Where the field icon goes and how its controls are laid out. Points and
// frames on screen are bottom-left origin (see ScreenSpace); the layout is
// in the view's own top-left coordinates.
class FieldIconGeometry
{
public:
    static constexpr QSizeF collapsedSize{48, 48};
    static constexpr QSizeF expandedSize{250, 52};
    // The room around the visible pill inside the panel.
    static constexpr qreal inset = 9;

    // Space between the pill and the field it sits beside.
    static constexpr qreal fieldGap = 4;

    // The collapsed panel's frame (top-left origin, the pill `inset` inside
    // it) beside a field `box` of `window` on `screen`: outside the box, so
    // that neither the pill nor the pill widened under the pointer (see
    // widened) ever covers the field's text or caret. Beside its top-left
    // corner: left of it, their top edges level, where the screen has room
    // there for the widened pill too; else right of it, likewise. Else over
    // or under the window, never over the window's menu bar, toolbar or
    // status bar. None when there is no such room on the screen (a window
    // that fills it).
    static std::optional<QRectF> beside(const QRectF &box, const std::optional<QRectF> &window, const QRectF &screen);
    // The frame the collapsed panel `collapsed` widens to under the pointer,
    // away from `box`: leftwards, its right edge kept, when the pill sits
    // left of the box, else rightwards, its left edge kept; the other way
    // where the first would leave `screen` or cover the box. Around the
    // same vertical centre, moved as little as it takes to stay on the
    // screen, and always over all of the collapsed frame, so that the
    // pointer that widened it is still over it. None when neither way keeps
    // off the box.
    static std::optional<QRectF> widened(const QRectF &collapsed, const QRectF &box, const QRectF &screen);
    // `frame` resized to `size`, keeping its left edge and vertical centre.
    static QRectF resized(const QRectF &frame, const QSizeF &size);
    // A panel `frame` (top-left origin) moved as little as it takes for the
    // pill in it (the frame less the inset) to lie inside `bounds`: first
    // the right and bottom edges, then the left and top ones.
    static QRectF keptInside(const QRectF &frame, const QRectF &bounds);

    struct Layout
    {
        QRectF pill;
        qreal radius = 0;
        QRectF icon;
        QRectF voice;
        QRectF ask;
    };
    // The controls of a view `size` large; the icon, voice and ask frames
    // are in the pill's coordinates.
    static Layout layout(const QSizeF &size);
};

} // namespace solvane
