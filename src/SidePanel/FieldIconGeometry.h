#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>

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

    // The top-left corner of a field (a top-left origin rectangle) in
    // bottom-left coordinates over a primary screen `primaryHeight` high.
    static QPointF anchor(const QRect &field, qreal primaryHeight);
    // The collapsed panel's origin (bottom-left corner): the pill's
    // top-left corner then sits on the anchor, inside the field, so the
    // icon never covers what lies above the field (a menu bar, a toolbar).
    static QPointF origin(const QPointF &anchor);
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
