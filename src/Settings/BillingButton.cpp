/*
 * Paints a ShapeButton as centred title text over an optional capsule fill, with its sizes taken
 * from its Look.
 */
#include "Settings/BillingButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace solvane {

BillingButton::BillingButton(const QString &title, Look look, std::function<void()> action, QWidget *parent)
    : ShapeButton(std::move(action), parent)
    , m_look(std::move(look))
{
    setText(title);
    setFont(m_look.font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(m_look.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BillingButton::sizeHint() const
{
    const qreal content = QFontMetricsF(font()).horizontalAdvance(text());
    // The width is the title's advance plus padding on both sides, rounded up: a 60.4 px title
    // with 16 px padding gives 93×36.
    return QSize(qCeil(content + 2 * m_look.sidePadding), m_look.height);
}

QSize BillingButton::minimumSizeHint() const
{
    // A full-width button may shrink to a square whose side is its height; a fixed-width one never
    // goes below its hint.
    return m_look.fullWidth ? QSize(m_look.height, m_look.height) : sizeHint();
}

void BillingButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF area(rect());
    // Enabled or not, the same look.
    if (m_look.fill)
        paintCapsule(p, area, m_look.fill->resolve(this));
    p.setPen(m_look.text.resolve(this));
    p.setFont(font());
    p.drawText(area, Qt::AlignCenter, text());
}

} // namespace solvane
