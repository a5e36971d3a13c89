/*
 * Drives an easing curve from a Clock. run() measures elapsed time each frame, passes the eased
 * progress to `step` and sleeps through the clock, so whoever supplies the clock sets the pace.
 * AnimationSlot holds one CancellationSource and cancels it before handing out a fresh token.
 */
#include "Popup/ClockAnimation.h"

#include <QPointF>
#include <algorithm>

namespace solvane {

namespace {
QEasingCurve bezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // One cubic segment from (0,0) to (1,1) with the two given control points.
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}
} // namespace

QEasingCurve ClockAnimation::easeOut()
{
    return bezier(0, 0, 0.58, 1);
}

QEasingCurve ClockAnimation::easeIn()
{
    return bezier(0.42, 0, 1, 1);
}

QEasingCurve ClockAnimation::easeInOut()
{
    return bezier(0.42, 0, 0.58, 1);
}

QCoro::Task<bool> ClockAnimation::run(std::shared_ptr<Clock> clock, Duration duration, QEasingCurve curve,
                                      std::function<void(qreal)> step, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    const TimePoint start = clock->now();
    // A zero or negative duration takes one final step at 1.
    if (duration <= Duration::zero()) {
        step(1.0);
        co_return true;
    }
    for (;;) {
        // With 200 ms and 50 ms elapsed, progress is 0.25 before easing.
        const double elapsed = toSeconds(clock->now() - start) / toSeconds(duration);
        if (elapsed >= 1.0) {
            step(1.0);
            co_return true;
        }
        step(curve.valueForProgress(std::clamp(elapsed, 0.0, 1.0)));
        const Duration left = duration - (clock->now() - start);
        // Sleeps a frame or what remains, whichever is less: 5 ms left sleeps 5 ms, so the last
        // step lands at the end.
        if (!co_await clock->sleep(std::min(frameInterval, left), token))
            co_return false;
        if (token.isCancelled())
            co_return false;
    }
}

CancellationToken AnimationSlot::restart()
{
    // The earlier animation's token is cancelled before the new source exists.
    cancel();
    m_source = std::make_unique<CancellationSource>();
    return m_source->token();
}

void AnimationSlot::cancel()
{
    if (m_source)
        m_source->cancel();
    m_source.reset();
}

} // namespace solvane
