#pragma once

#include <QPointF>
#include <algorithm>

namespace solvane {

// Where a floating display belongs, in global screen coordinates: the top
// left of the line it goes by (a field, the caret's line) and that line's
// height, zero when only the point is known. Used where a point is, it is
// that point.
struct ScreenAnchor
{
    QPointF point;
    qreal lineHeight = 0;

    ScreenAnchor(QPointF at, qreal height = 0)
        : point(at)
        , lineHeight(std::max<qreal>(0, height))
    {
    }
    operator QPointF() const { return point; }

    qreal x() const { return point.x(); }
    qreal y() const { return point.y(); }
    // Just under the line.
    qreal bottom() const { return point.y() + lineHeight; }
};

} // namespace solvane
