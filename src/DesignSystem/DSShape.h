#pragma once

#include <QPainterPath>
#include <QRectF>

namespace solvane {

// The shapes controls are drawn on: a capsule (half circles at the short
// ends) or a rounded rectangle; also used as click areas.
class DSShape
{
public:
    enum class Kind { Capsule, RoundedRect };

    static DSShape capsule() { return DSShape(Kind::Capsule, 0); }
    static DSShape roundedRect(qreal radius) { return DSShape(Kind::RoundedRect, radius); }

    Kind kind() const { return m_kind; }
    qreal radius() const { return m_radius; }

    // The corner radius this shape has inside `rect`.
    qreal radiusIn(const QRectF &rect) const;
    QPainterPath path(const QRectF &rect) const;
    bool contains(const QRectF &rect, const QPointF &point) const;

    // A 1-pixel stroke centred on the edge: half inside, half outside.
    static QRectF strokeRect(const QRectF &rect, qreal width);

private:
    DSShape(Kind kind, qreal radius) : m_kind(kind), m_radius(radius) {}
    Kind m_kind;
    qreal m_radius;
};

} // namespace solvane
