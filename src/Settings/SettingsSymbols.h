#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;
class QColor;

namespace solvane {

// The line icons of the settings window, as open paths meant to be stroked.
// The two checklist icons are drawn on a 24 × 24 grid stretched to the
// rectangle they are given.
class SettingsSymbols
{
public:
    // A check mark: (20, 6) to (9, 17) to (4, 12).
    static QPainterPath lucideCheck(const QRectF &rect);
    // Two strokes: (18, 6) to (6, 18) and (6, 6) to (18, 18).
    static QPainterPath lucideX(const QRectF &rect);

    // The glyphs of the window's controls, sized to `rect`.
    static QPainterPath xmark(const QRectF &rect);
    static QPainterPath chevronDown(const QRectF &rect);
    static QPainterPath checkmark(const QRectF &rect);

    // Strokes `path` with round caps and joins.
    static void stroke(QPainter &painter, const QPainterPath &path, const QColor &color, qreal width);
    // Three dots stacked vertically, centred in `rect`.
    static void paintVerticalEllipsis(QPainter &painter, const QRectF &rect, const QColor &color);
};

} // namespace solvane
