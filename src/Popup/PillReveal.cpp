/*
 * Keeps a scale and an opacity and paints the effect's source through them. At full size and full
 * opacity the source is drawn untouched; otherwise it is drawn as a pixmap, faded and scaled about
 * its bottom centre.
 */
#include "Popup/PillReveal.h"

#include <QPainter>

#include <algorithm>

namespace solvane {

PillReveal::PillReveal(QObject *parent) : QGraphicsEffect(parent) {}

void PillReveal::setScale(qreal scale)
{
    // Values that are fuzzily equal cause no repaint, so animation ticks that change nothing cost
    // nothing.
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    update();
}

void PillReveal::setOpacity(qreal opacity)
{
    // Clamped to 0..1: 1.2 is stored as 1.0.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    update();
}

QTransform PillReveal::transform(const QRectF &bounds, qreal scale)
{
    // For bounds (0, 0, 200, 40) at scale 0.9, the anchor (100, 40) stays put and (0, 0) maps to
    // (10, 4).
    const QPointF anchor(bounds.center().x(), bounds.bottom());
    QTransform t;
    t.translate(anchor.x(), anchor.y());
    t.scale(scale, scale);
    t.translate(-anchor.x(), -anchor.y());
    return t;
}

void PillReveal::draw(QPainter *painter)
{
    // A fully transparent pill draws nothing.
    if (m_opacity <= 0.0)
        return;
    if (qFuzzyCompare(m_scale, 1.0) && qFuzzyCompare(m_opacity, 1.0)) {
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
    painter->setOpacity(painter->opacity() * m_opacity);
    // Combined with the painter's existing transform rather than replacing it.
    painter->setWorldTransform(transform(bounds, m_scale), true);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace solvane
