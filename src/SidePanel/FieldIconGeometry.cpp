#include "SidePanel/FieldIconGeometry.h"

#include <algorithm>

namespace solvane {

std::optional<QRectF> FieldIconGeometry::beside(const QRectF &box, const std::optional<QRectF> &window,
                                                const QRectF &screen)
{
    const QSizeF pill = collapsedSize - QSizeF(2 * inset, 2 * inset);
    // Beside the box, level with its top edge as far as the screen allows;
    // over or under it, level with its left edge.
    const auto levelTop = [&] {
        return std::clamp(box.top(), screen.top(), std::max(screen.top(), screen.bottom() - pill.height()));
    };
    const auto levelLeft = [&] {
        return std::clamp(box.left(), screen.left(), std::max(screen.left(), screen.right() - pill.width()));
    };
    const QRectF around = window ? window->united(box) : box;
    const QPointF spots[] = {
        QPointF(box.left() - fieldGap - pill.width(), levelTop()),
        QPointF(box.right() + fieldGap, levelTop()),
        QPointF(levelLeft(), around.top() - fieldGap - pill.height()),
        QPointF(levelLeft(), around.bottom() + fieldGap),
    };
    for (int i = 0; i < 4; ++i) {
        const QRectF at(spots[i], pill);
        if (screen.contains(at) && !at.intersects(i < 2 ? box : around))
            return at.adjusted(-inset, -inset, inset, inset);
    }
    return std::nullopt;
}

QRectF FieldIconGeometry::resized(const QRectF &frame, const QSizeF &size)
{
    const qreal centre = frame.center().y();
    return QRectF(frame.x(), centre - size.height() / 2, size.width(), size.height());
}

QRectF FieldIconGeometry::keptInside(const QRectF &frame, const QRectF &bounds)
{
    const QRectF pill = frame.adjusted(inset, inset, -inset, -inset);
    QPointF shift;
    if (pill.right() > bounds.right())
        shift.rx() = bounds.right() - pill.right();
    if (pill.left() + shift.x() < bounds.left())
        shift.rx() = bounds.left() - pill.left();
    if (pill.bottom() > bounds.bottom())
        shift.ry() = bounds.bottom() - pill.bottom();
    if (pill.top() + shift.y() < bounds.top())
        shift.ry() = bounds.top() - pill.top();
    return frame.translated(shift);
}

FieldIconGeometry::Layout FieldIconGeometry::layout(const QSizeF &size)
{
    Layout l;
    l.pill = QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset);
    if (l.pill.width() < 0 || l.pill.height() < 0)
        l.pill = QRectF(QPointF(inset, inset), QSizeF(0, 0));
    const qreal h = l.pill.height();
    l.radius = h / 2;
    l.icon = QRectF((h - 16) / 2, (h - 16) / 2, 16, 16);
    const qreal voiceOffset = (h - 22) / 2;
    l.voice = QRectF(voiceOffset, voiceOffset, 22, 22);
    l.ask = QRectF(voiceOffset + 28, 0, std::max<qreal>(0, l.pill.width() - voiceOffset - 32), h);
    return l;
}

} // namespace solvane
