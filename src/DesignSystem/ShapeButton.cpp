#include "DesignSystem/ShapeButton.h"

#include "DesignSystem/DSMetric.h"

#include <QEvent>
#include <QKeySequence>
#include <QPainter>

namespace solvane {

ShapeButton::ShapeButton(std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_action(std::move(action))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, false);
    connect(this, &QAbstractButton::clicked, this, &ShapeButton::runAction);
}

void ShapeButton::setText(const QString &text)
{
    QAbstractButton::setText(text);
    setShortcut(QKeySequence());
    // Screen readers otherwise get the title with its "&" taken out.
    setAccessibleName(text);
}

void ShapeButton::runAction()
{
    // A disabled button never acts, whatever delivered the click.
    if (isEnabled() && m_action)
        m_action();
}

bool ShapeButton::hitButton(const QPoint &pos) const
{
    return hitShape().contains(QRectF(rect()), QPointF(pos) + QPointF(0.5, 0.5));
}

void ShapeButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void ShapeButton::paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill,
                               const QColor &outline) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(DSShape::capsule().path(rect));
    if (outline.isValid()) {
        const QRectF edge = DSShape::strokeRect(rect, DSMetric::border);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(outline, DSMetric::border));
        painter.drawPath(DSShape::capsule().path(edge));
    }
    painter.restore();
}

} // namespace solvane
