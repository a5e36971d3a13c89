#include "Popup/PillReveal.h"

#include <QPainter>

namespace solvane {

PillReveal::PillReveal(QObject *parent) : QGraphicsEffect(parent) {}

void PillReveal::setScale(qreal scale)
{
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    update();
}

QTransform PillReveal::transform(const QRectF &bounds, qreal scale)
{
    const QPointF anchor(bounds.center().x(), bounds.bottom());
    QTransform t;
    t.translate(anchor.x(), anchor.y());
    t.scale(scale, scale);
    t.translate(-anchor.x(), -anchor.y());
    return t;
}

void PillReveal::draw(QPainter *painter)
{
    if (qFuzzyCompare(m_scale, 1.0)) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setWorldTransform(transform(bounds, m_scale), true);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace solvane
