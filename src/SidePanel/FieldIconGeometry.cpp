/*
 * Pure geometry for the field icon, with no state kept between calls. beside tries four spots
 * around a field and takes the first one where the collapsed pill fits on the screen off the field
 * and widened can also place it. widened tries both directions of growth, each pushed back on
 * screen by keptInside. layout splits a view size into the pill, glyph, voice and ask frames.
 */
#include "SidePanel/FieldIconGeometry.h"

#include <algorithm>
#include <array>

namespace solvane {

std::optional<QRectF> FieldIconGeometry::beside(const QRectF &box, const std::optional<QRectF> &window,
                                                const QRectF &screen)
{
    // The visible pill: 30 × 30, the 48 × 48 collapsed size less 9 on each side.
    const QSizeF pill = collapsedSize - QSizeF(2 * inset, 2 * inset);
    // Beside the box, level with its top edge as far as the screen allows;
    // over or under it, level with its left edge.
    const auto levelTop = [&] {
        // The upper bound is kept at or above the screen's top, so clamp's range stays valid on a
        // screen shorter than the pill.
        return std::clamp(box.top(), screen.top(), std::max(screen.top(), screen.bottom() - pill.height()));
    };
    const auto levelLeft = [&] {
        return std::clamp(box.left(), screen.left(), std::max(screen.left(), screen.right() - pill.width()));
    };
    const QRectF around = window ? window->united(box) : box;
    const struct
    {
        QPointF at;
        const QRectF &keepOff;
    } spots[] = {
        {QPointF(box.left() - fieldGap - pill.width(), levelTop()), box},
        {QPointF(box.right() + fieldGap, levelTop()), box},
        {QPointF(levelLeft(), around.top() - fieldGap - pill.height()), around},
        {QPointF(levelLeft(), around.bottom() + fieldGap), around},
    };
    for (const auto &spot : spots) {
        const QRectF at(spot.at, pill);
        if (!screen.contains(at) || at.intersects(spot.keepOff))
            continue;
        // The frame is the pill grown by the inset; for a field at x 100, top 200, the left spot
        // puts the pill at x 66 (100 − 4 − 30) and the frame at 57..105.
        const QRectF frame = at.adjusted(-inset, -inset, inset, inset);
        if (widened(frame, spot.keepOff, screen))
            return frame;
    }
    return std::nullopt;
}

std::optional<QRectF> FieldIconGeometry::widened(const QRectF &collapsed, const QRectF &box, const QRectF &screen)
{
    const QRectF rightwards = resized(collapsed, expandedSize);
    const QRectF leftwards = rightwards.translated(collapsed.width() - rightwards.width(), 0);
    // The pill's right edge (the frame's less the inset) at or before the box's left edge makes
    // leftwards the first try.
    const bool leftOfBox = collapsed.right() - inset <= box.left();
    // Beside the box it keeps the gap the collapsed pill keeps: a pill
    // pushed toward the box by the screen's edge has no room that way.
    const QRectF keepOff = box.adjusted(-fieldGap, 0, fieldGap, 0);
    for (const QRectF &way : leftOfBox ? std::array{leftwards, rightwards} : std::array{rightwards, leftwards}) {
        const QRectF at = keptInside(way, screen);
        const QRectF pill = at.adjusted(inset, inset, -inset, -inset);
        // Containing the collapsed frame keeps the pointer that widened it over it;
        // screen.contains also fails where keptInside could not fit the pill, as on a screen
        // shorter than it.
        if (at.contains(collapsed) && screen.contains(pill) && !pill.intersects(keepOff))
            return at;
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
    // Left and top are checked after any shift and override it, so a pill wider or taller than the
    // bounds ends flush with their left or top edge.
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
    // A view smaller than twice the inset gets an empty pill at the inset instead of one with a
    // negative size.
    if (l.pill.width() < 0 || l.pill.height() < 0)
        l.pill = QRectF(QPointF(inset, inset), QSizeF(0, 0));
    const qreal h = l.pill.height();
    l.radius = h / 2;
    l.icon = QRectF((h - 16) / 2, (h - 16) / 2, 16, 16);
    const qreal voiceOffset = (h - 22) / 2;
    l.voice = QRectF(voiceOffset, voiceOffset, 22, 22);
    // At 250 × 52 the pill is 232 × 34, voice sits at 6, and ask runs from 34 and is 194 wide,
    // ending 4 short of the pill's edge; collapsed, its width clamps to 0.
    l.ask = QRectF(voiceOffset + 28, 0, std::max<qreal>(0, l.pill.width() - voiceOffset - 32), h);
    return l;
}

} // namespace solvane
