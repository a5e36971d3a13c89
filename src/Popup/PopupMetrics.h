#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace solvane {

// Where a pill goes on screen. Global screen coordinates with the origin at
// the top left, as X11 and Qt use them.
class PopupMetrics
{
public:
    // Space between the anchor and the pill's bottom edge.
    static constexpr qreal anchorGap = 8;
    // Space between the top of the screen's usable area and an unanchored pill.
    static constexpr qreal topInset = 12;

    // The top-left corner of a pill of `size` inside `visible` (a screen's
    // usable area). Without an anchor the pill is centred horizontally, its
    // top `topInset` below the area's top. With one, the pill's bottom-left
    // corner sits `anchorGap` above the anchor, kept inside the area; a pill
    // wider or taller than the area meets its left or bottom edge.
    static QPointF origin(std::optional<QPointF> anchor, const QRectF &visible, const QSizeF &size);
};

// Keeps a rectangle inside another one, less a margin on every side.
class PopupAnchor
{
public:
    // The top-left corner of a rectangle of `size` at `origin` moved inside
    // `bounds` less `margin`; one larger than that meets its left or top edge.
    static QPointF clamp(const QPointF &origin, const QSizeF &size, const QRectF &bounds, qreal margin);
};

} // namespace solvane
