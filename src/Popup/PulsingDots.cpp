/*
 * Draws three dots whose alpha follows a staggered cosine of the clock's time, redrawn by a
 * coroutine loop that runs only while the widget is visible and unpaused and motion is not
 * reduced. updateTicking is the one place that starts or cancels that loop, and show, hide, pause
 * and the motion preference all go through it.
 */
#include "Popup/PulsingDots.h"

#include "DesignSystem/DSColor.h"
#include "Platform/DesktopEffects/MotionPreference.h"

#include <QPainter>
#include <QtMath>
#include <cmath>

namespace solvane {

PulsingDots::PulsingDots(PillServices services, bool paused, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_paused(paused)
{
    // The clock is required: the constructor reads it at once for the starting time.
    Q_ASSERT(m_services.clock);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Three dots of 2 and two gaps of 1.5 give a fixed 9 by 3.
    setFixedSize(sizeHint());
    // Seeding the time gives a widget that starts paused a real frame to draw.
    m_time = seconds();
    if (m_services.motion)
        connect(m_services.motion, &MotionPreference::reduceMotionChanged, this, [this] {
            updateTicking();
            update();
        });
}

qreal PulsingDots::opacity(double t, int index)
{
    // The cosine starts at its trough, so dot 0 is at 0.25 at t = 0 and peaks at 1 half a period
    // (0.55 s) later; dot 1 follows 0.15 s behind.
    const double phase = 2 * M_PI * (t - stagger * index) / period;
    return (0.5 - 0.5 * std::cos(phase)) * 0.75 + 0.25;
}

qreal PulsingDots::currentOpacity(int index) const
{
    // Reduced motion overrides the stored time, so the dots show at full alpha even if the last
    // tick left them dim.
    if (m_services.reduceMotion())
        return 1.0;
    return opacity(m_time, index);
}

QSize PulsingDots::sizeHint() const
{
    return QSize(qCeil(3 * dotSize + 2 * spacing), qCeil(dotSize + bottomPadding));
}

void PulsingDots::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    updateTicking();
}

double PulsingDots::seconds() const
{
    return toSeconds(m_services.clock->now().time_since_epoch());
}

void PulsingDots::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTicking();
}

void PulsingDots::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTicking();
}

void PulsingDots::updateTicking()
{
    // Comparing with m_ticking keeps repeated show or pause calls from restarting a loop already
    // running.
    const bool wanted = isVisible() && !m_paused && !m_services.reduceMotion();
    if (wanted == m_ticking)
        return;
    m_ticking = wanted;
    if (wanted)
        tick(m_timeline.restart());
    else
        m_timeline.cancel();
}

QCoro::Task<void> PulsingDots::tick(CancellationToken token)
{
    auto clock = m_services.clock;
    for (;;) {
        // Time is read from the clock on every frame rather than stepped, so a late frame does not
        // slow the pulse.
        m_time = seconds();
        update();
        if (!co_await clock->sleep(ClockAnimation::frameInterval, token) || token.isCancelled())
            co_return;
    }
}

void PulsingDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor ink = DSColor::neutral950.resolve(this);
    for (int i = 0; i < 3; ++i) {
        QColor c = ink;
        // The dot's opacity scales the colour's own alpha instead of replacing it.
        c.setAlphaF(float(ink.alphaF() * currentOpacity(i)));
        p.setBrush(c);
        p.drawEllipse(QRectF(i * (dotSize + spacing), 0, dotSize, dotSize));
    }
}

} // namespace solvane
