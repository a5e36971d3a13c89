#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>

namespace solvane {

// The floating surfaces place themselves in screen coordinates whose origin
// is the bottom-left corner of the primary screen, y growing upwards; the
// windows and the pointer use X11's top-left origin. The two differ by a
// flip over the primary screen's height, which is its own inverse, so the
// same functions convert either way.
class ScreenSpace
{
public:
    static QPointF flip(const QPointF &point, qreal primaryHeight)
    {
        return QPointF(point.x(), primaryHeight - point.y());
    }
    static QRectF flip(const QRectF &rect, qreal primaryHeight)
    {
        return QRectF(rect.x(), primaryHeight - rect.y() - rect.height(), rect.width(), rect.height());
    }
};

} // namespace solvane
