/*
 * Builds icon outlines as painter paths by mapping points on a 24 × 24 grid into the target
 * rectangle, and strokes or fills them with antialiasing. Both painting helpers save and restore
 * the painter, so their pen, brush and hints do not leak to the caller.
 */
#include "Settings/SettingsSymbols.h"

#include <QPainter>
#include <initializer_list>

namespace solvane {

namespace {

QPointF grid(const QRectF &rect, qreal x, qreal y)
{
    // Each axis scales separately, so a non-square rectangle stretches the icon; (12, 12) in a 48
    // × 24 rectangle at the origin maps to (24, 12).
    return {rect.left() + rect.width() * x / 24.0, rect.top() + rect.height() * y / 24.0};
}

QPainterPath polyline(const QRectF &rect, std::initializer_list<QPointF> points)
{
    QPainterPath path;
    // The first point starts a subpath and each later one draws a line from the one before; an
    // empty list gives an empty path.
    bool first = true;
    for (const QPointF &p : points) {
        const QPointF q = grid(rect, p.x(), p.y());
        if (first)
            path.moveTo(q);
        else
            path.lineTo(q);
        first = false;
    }
    return path;
}

} // namespace

QPainterPath SettingsSymbols::lucideCheck(const QRectF &rect)
{
    return polyline(rect, {{20, 6}, {9, 17}, {4, 12}});
}

QPainterPath SettingsSymbols::lucideX(const QRectF &rect)
{
    QPainterPath path = polyline(rect, {{18, 6}, {6, 18}});
    // addPath keeps the second stroke as its own subpath, so no line joins the two strokes.
    path.addPath(polyline(rect, {{6, 6}, {18, 18}}));
    return path;
}

QPainterPath SettingsSymbols::xmark(const QRectF &rect)
{
    QPainterPath path = polyline(rect, {{5, 5}, {19, 19}});
    // The same crossing as lucideX, but reaching from 5 to 19 on the grid.
    path.addPath(polyline(rect, {{19, 5}, {5, 19}}));
    return path;
}

QPainterPath SettingsSymbols::chevronDown(const QRectF &rect)
{
    return polyline(rect, {{4, 8.5}, {12, 16.5}, {20, 8.5}});
}

QPainterPath SettingsSymbols::checkmark(const QRectF &rect)
{
    return polyline(rect, {{3.5, 12.5}, {9.5, 18.5}, {20.5, 5.5}});
}

void SettingsSymbols::stroke(QPainter &painter, const QPainterPath &path, const QColor &color, qreal width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // Without a brush the open paths are not filled as if they were closed.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void SettingsSymbols::paintVerticalEllipsis(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The dot radius is one ninth of the width but at least 1 px; a width of 18 gives radius 2.
    const qreal r = qMax<qreal>(1.0, rect.width() / 9.0);
    const QPointF c = rect.center();
    // Dots sit at the centre and one gap above and below it; a height of 16 gives a gap of 5.
    const qreal gap = rect.height() / 3.2;
    for (int i = -1; i <= 1; ++i)
        painter.drawEllipse(QPointF(c.x(), c.y() + i * gap), r, r);
    painter.restore();
}

} // namespace solvane
