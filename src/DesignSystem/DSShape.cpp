#include "DesignSystem/DSShape.h"

#include <QtGlobal>

namespace solvane {

qreal DSShape::radiusIn(const QRectF &rect) const
{
    const qreal limit = qMin(rect.width(), rect.height()) / 2;
    return m_kind == Kind::Capsule ? limit : qMin(m_radius, limit);
}

QPainterPath DSShape::path(const QRectF &rect) const
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal r = radiusIn(rect);
    path.addRoundedRect(rect, r, r);
    return path;
}

bool DSShape::contains(const QRectF &rect, const QPointF &point) const
{
    return path(rect).contains(point);
}

QRectF DSShape::strokeRect(const QRectF &rect, qreal width)
{
    // A stroke centred on the edge: half inside, half outside. Widgets cannot
    // draw outside their own rectangle, so the edge sits half a stroke in.
    return rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
}

} // namespace solvane
