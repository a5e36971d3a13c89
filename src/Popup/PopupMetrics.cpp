#include "Popup/PopupMetrics.h"

#include <algorithm>

namespace solvane {

QPointF PopupMetrics::origin(std::optional<QPointF> anchor, const QRectF &visible, const QSizeF &size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    if (!anchor)
        return {visible.center().x() - w / 2, visible.top() + topInset};
    const qreal x = std::min(std::max(anchor->x(), visible.left()), std::max(visible.left(), visible.right() - w));
    // The bottom edge goes above the anchor, but never below the area's
    // bottom, and a pill taller than the area keeps its bottom edge there.
    const qreal bottom = std::max(std::min(anchor->y() - anchorGap, visible.bottom()),
                                  std::min(visible.bottom(), visible.top() + h));
    return {x, bottom - h};
}

QPointF PopupAnchor::clamp(const QPointF &origin, const QSizeF &size, const QRectF &bounds, qreal margin)
{
    const qreal minX = bounds.left() + margin;
    const qreal minY = bounds.top() + margin;
    const qreal x = std::min(std::max(origin.x(), minX), std::max(minX, bounds.right() - margin - size.width()));
    const qreal y = std::min(std::max(origin.y(), minY), std::max(minY, bounds.bottom() - margin - size.height()));
    return {x, y};
}

} // namespace solvane
