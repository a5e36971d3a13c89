/*
 * Draws a ring whose 100-degree arc turns clockwise while the widget is shown. showEvent starts a
 * 50 ms timer and hideEvent stops it, so a hidden spinner never ticks. Each tick moves the angle
 * 30 degrees and repaints, so one turn takes 12 ticks, or 600 ms.
 */
#include "Settings/BillingSpinner.h"

#include "DesignSystem/DSColor.h"

#include <QPainter>
#include <QTimerEvent>

namespace solvane {

BillingSpinner::BillingSpinner(int diameter, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("In progress"));
}

void BillingSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The guard keeps a second show from starting a second timer.
    if (!m_timer)
        m_timer = startTimer(50);
}

void BillingSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_timer)
        killTimer(m_timer);
    // Zero means no timer runs, which lets the next show start one.
    m_timer = 0;
}

void BillingSpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    m_angle = (m_angle + 30) % 360;
    update();
}

void BillingSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with size, with a floor: a 14 px spinner gets 14 / 8 = 1.75, and a 10 px
    // one gets 1.5.
    const qreal pen = qMax(1.5, width() / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = DSColor::neutral600.resolve(this);
    track.setAlphaF(0.25);
    p.setPen(QPen(track, pen));
    p.drawEllipse(ring);
    p.setPen(QPen(DSColor::neutral600.resolve(this), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise, so negating the angle turns
    // the arc clockwise.
    p.drawArc(ring, -m_angle * 16, 100 * 16);
}

} // namespace solvane
