#include "Popup/PillSymbol.h"

#include <QPainterPath>

namespace solvane {

bool PillSymbol::isKnown(const QString &name)
{
    return name == QLatin1String("checkmark") || name == QLatin1String("mic.slash")
           || name == QLatin1String("cursorarrow");
}

QSizeF PillSymbol::size(qreal pointSize)
{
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
    if (name == QLatin1String("checkmark")) {
        QPainterPath path;
        path.moveTo(x + 0.12 * w, y + 0.55 * h);
        path.lineTo(x + 0.4 * w, y + 0.85 * h);
        path.lineTo(x + 0.9 * w, y + 0.15 * h);
        painter.drawPath(path);
    } else if (name == QLatin1String("mic.slash")) {
        const QRectF capsule(x + 0.34 * w, y + 0.05 * h, 0.32 * w, 0.55 * h);
        painter.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
        QPainterPath cup;
        cup.moveTo(x + 0.18 * w, y + 0.42 * h);
        cup.cubicTo(x + 0.18 * w, y + 0.85 * h, x + 0.82 * w, y + 0.85 * h, x + 0.82 * w, y + 0.42 * h);
        painter.drawPath(cup);
        painter.drawLine(QPointF(x + 0.5 * w, y + 0.78 * h), QPointF(x + 0.5 * w, y + 0.97 * h));
        painter.drawLine(QPointF(x + 0.08 * w, y + 0.05 * h), QPointF(x + 0.92 * w, y + 0.95 * h));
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
