#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace solvane {

// A soft black shadow under a rounded card, painted from its outline. The
// blurred image is kept and only made again when the card's size changes.
class SettingsShadow
{
public:
    SettingsShadow(qreal opacity, qreal blurRadius, QPointF offset)
        : m_opacity(opacity), m_blur(blurRadius), m_offset(offset)
    {
    }

    // Paints the shadow of a rounded rectangle `card` (radius `radius`).
    void paint(QPainter &painter, const QRectF &card, qreal radius);

    // How far the shadow reaches beyond the card on each side.
    qreal reach() const { return m_blur + qMax(qAbs(m_offset.x()), qAbs(m_offset.y())); }

private:
    qreal m_opacity;
    qreal m_blur;
    QPointF m_offset;
    QImage m_image;
    QSizeF m_size;
    qreal m_radius = -1;
};

} // namespace solvane
