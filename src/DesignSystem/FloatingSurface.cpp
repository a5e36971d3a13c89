/*
 * Paints a widget's background as one filled shape and lays its content widget flush over it. The
 * fill colour is resolved from the palette on each paint, and a palette change triggers a repaint.
 */
#include "DesignSystem/FloatingSurface.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

FloatingSurface::FloatingSurface(DSShape shape, DynamicColor fill, QWidget *content, QWidget *parent)
    : QWidget(parent), m_shape(shape), m_fill(fill), m_content(content)
{
    // The surface is the only background: whatever is behind shows through
    // outside the shape.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_content)
        layout->addWidget(m_content);
}

void FloatingSurface::paint(QPainter &painter, const QRectF &rect, const DSShape &shape, const QColor &fill)
{
    if (rect.isEmpty())
        return;
    // Saved and restored so the antialiasing, empty pen and brush set here stay out of the
    // caller's painter state.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape.path(rect));
    painter.restore();
}

void FloatingSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_shape, m_fill.resolve(this));
}

void FloatingSurface::changeEvent(QEvent *event)
{
    // The fill depends on the palette's appearance, so a palette change must repaint even when
    // nothing else changed.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace solvane
