/*
 * Draws a fixed set of named symbols with QPainter, laying each out in fractions of the box's
 * width and height so that it scales with the box. Unknown names and empty boxes draw nothing. All
 * symbols share one round-capped pen of the tint and weight, and the painter's state is saved
 * before drawing and restored after.
 */
#include "Popup/PillSymbol.h"

#include <QPainterPath>
#include <QStringList>

#include <algorithm>

namespace solvane {

bool PillSymbol::isKnown(const QString &name)
{
    // Built once, on first call.
    static const QStringList known{QStringLiteral("checkmark"),  QStringLiteral("mic.slash"),
                                   QStringLiteral("cursorarrow"), QStringLiteral("exclamationmark.triangle.fill"),
                                   QStringLiteral("waveform"),    QStringLiteral("xmark"),
                                   QStringLiteral("arrow.up"),    QStringLiteral("eye.slash")};
    return known.contains(name);
}

QSizeF PillSymbol::size(qreal pointSize)
{
    // 10% wider than tall: 12 pt gives 13.2 × 12.
    return {pointSize * 1.1, pointSize};
}

void PillSymbol::paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &tint, qreal weight)
{
    if (!isKnown(name) || box.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = box.width();
    const qreal h = box.height();
    const qreal x = box.left();
    const qreal y = box.top();
    QPen pen(tint, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // In a 20×20 box at (0, 0) the stroke runs through (2.4, 11), (8, 17) and (18, 3).
    if (name == QLatin1String("checkmark")) {
        QPainterPath path;
        path.moveTo(x + 0.12 * w, y + 0.55 * h);
        path.lineTo(x + 0.4 * w, y + 0.85 * h);
        path.lineTo(x + 0.9 * w, y + 0.15 * h);
        painter.drawPath(path);
    } else if (name == QLatin1String("mic.slash")) {
        // A corner radius of half the width makes the ends semicircles.
        const QRectF capsule(x + 0.34 * w, y + 0.05 * h, 0.32 * w, 0.55 * h);
        painter.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
        QPainterPath cup;
        cup.moveTo(x + 0.18 * w, y + 0.42 * h);
        cup.cubicTo(x + 0.18 * w, y + 0.85 * h, x + 0.82 * w, y + 0.85 * h, x + 0.82 * w, y + 0.42 * h);
        painter.drawPath(cup);
        painter.drawLine(QPointF(x + 0.5 * w, y + 0.78 * h), QPointF(x + 0.5 * w, y + 0.97 * h));
        // The slash is drawn last, across the microphone from top left to bottom right.
        painter.drawLine(QPointF(x + 0.08 * w, y + 0.05 * h), QPointF(x + 0.92 * w, y + 0.95 * h));
    } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
        QPainterPath triangle;
        triangle.moveTo(x + 0.5 * w, y + 0.04 * h);
        triangle.lineTo(x + 0.97 * w, y + 0.94 * h);
        triangle.lineTo(x + 0.03 * w, y + 0.94 * h);
        triangle.closeSubpath();
        // The triangle is filled with the tint, and the mark is drawn over it in white at a width
        // of at least 1.
        painter.setBrush(tint);
        painter.drawPath(triangle);
        QPen mark(Qt::white, std::max(1.0, weight * 0.9), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(mark);
        painter.drawLine(QPointF(x + 0.5 * w, y + 0.36 * h), QPointF(x + 0.5 * w, y + 0.62 * h));
        painter.drawPoint(QPointF(x + 0.5 * w, y + 0.79 * h));
    } else if (name == QLatin1String("waveform")) {
        // Five bars centred on the box's middle at 10%, 30%, 50%, 70% and 90% of the width; at h
        // 20 the first bar runs from 7 to 13.
        const qreal heights[] = {0.3, 0.62, 1.0, 0.7, 0.42};
        for (int i = 0; i < 5; ++i) {
            const qreal cx = x + w * (0.1 + 0.2 * i);
            const qreal half = h * heights[i] / 2;
            painter.drawLine(QPointF(cx, y + h / 2 - half), QPointF(cx, y + h / 2 + half));
        }
    } else if (name == QLatin1String("xmark")) {
        painter.drawLine(QPointF(x + 0.15 * w, y + 0.15 * h), QPointF(x + 0.85 * w, y + 0.85 * h));
        painter.drawLine(QPointF(x + 0.85 * w, y + 0.15 * h), QPointF(x + 0.15 * w, y + 0.85 * h));
    } else if (name == QLatin1String("arrow.up")) {
        painter.drawLine(QPointF(x + 0.5 * w, y + 0.1 * h), QPointF(x + 0.5 * w, y + 0.92 * h));
        QPainterPath head;
        head.moveTo(x + 0.14 * w, y + 0.45 * h);
        head.lineTo(x + 0.5 * w, y + 0.08 * h);
        head.lineTo(x + 0.86 * w, y + 0.45 * h);
        painter.drawPath(head);
    } else if (name == QLatin1String("eye.slash")) {
        QPainterPath eye;
        eye.moveTo(x + 0.04 * w, y + 0.5 * h);
        // Two quadratic curves, with control points just above and just below the box, form the
        // almond shape.
        eye.quadTo(x + 0.5 * w, y - 0.05 * h, x + 0.96 * w, y + 0.5 * h);
        eye.quadTo(x + 0.5 * w, y + 1.05 * h, x + 0.04 * w, y + 0.5 * h);
        painter.drawPath(eye);
        // Both radii use the width, so the pupil is round in any box.
        painter.drawEllipse(QPointF(x + 0.5 * w, y + 0.5 * h), 0.14 * w, 0.14 * w);
        painter.drawLine(QPointF(x + 0.1 * w, y + 0.05 * h), QPointF(x + 0.9 * w, y + 0.95 * h));
    } else {
        QPainterPath arrow;
        arrow.moveTo(x + 0.2 * w, y + 0.02 * h);
        arrow.lineTo(x + 0.2 * w, y + 0.85 * h);
        arrow.lineTo(x + 0.42 * w, y + 0.65 * h);
        arrow.lineTo(x + 0.58 * w, y + 0.98 * h);
        arrow.lineTo(x + 0.7 * w, y + 0.92 * h);
        arrow.lineTo(x + 0.55 * w, y + 0.6 * h);
        arrow.lineTo(x + 0.85 * w, y + 0.6 * h);
        arrow.closeSubpath();
        painter.setBrush(tint);
        painter.drawPath(arrow);
    }
    painter.restore();
}

} // namespace solvane
