/*
 * Draws a capsule holding a line of text followed by pulsing dots. sizeHint, baseline and
 * placeDots all measure the text with the widget's font, so the painted text, the dots and the
 * width stay in step.
 */
#include "Popup/StatusCapsule.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "Popup/PulsingDots.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace solvane {

StatusCapsule::StatusCapsule(const QString &text, bool paused, PillServices services, QWidget *parent)
    : PillSurface(parent), m_text(text), m_dots(new PulsingDots(std::move(services), paused, this))
{
    setFont(DSFont::sf(13));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    placeDots();
}

void StatusCapsule::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // A new text changes the width and moves the dots, so both are redone before repainting.
    updateGeometry();
    placeDots();
    update();
}

void StatusCapsule::setPaused(bool paused)
{
    m_dots->setPaused(paused);
}

QSize StatusCapsule::sizeHint() const
{
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(m_text);
    // The width is padding, text, spacing, dots and padding, rounded up; the height is fixed.
    return QSize(qCeil(horizontalPadding + textWidth + dotsSpacing + m_dots->sizeHint().width() + horizontalPadding),
                 int(capsuleHeight));
}

qreal StatusCapsule::baseline() const
{
    const QFontMetricsF metrics(font());
    // Centres the font's line box vertically: a 28 px widget with a 16 px line and ascent 12 gives
    // a baseline at 18.
    return (qreal(QWidget::height()) - metrics.height()) / 2 + metrics.ascent();
}

void StatusCapsule::placeDots()
{
    // The dots' row sits on the text's baseline.
    const qreal x = horizontalPadding + QFontMetricsF(font()).horizontalAdvance(m_text) + dotsSpacing;
    m_dots->move(qRound(x), qRound(baseline() - m_dots->height()));
}

void StatusCapsule::resizeEvent(QResizeEvent *event)
{
    PillSurface::resizeEvent(event);
    // The baseline depends on the height, so a resize places the dots again.
    placeDots();
}

void StatusCapsule::paintEvent(QPaintEvent *event)
{
    PillSurface::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(DSColor::neutral950.resolve(this));
    p.drawText(QPointF(horizontalPadding, baseline()), m_text);
}

} // namespace solvane
