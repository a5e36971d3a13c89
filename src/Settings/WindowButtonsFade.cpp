#include "Settings/WindowButtonsFade.h"

#include "DesignSystem/RoomyWindowChrome.h"
#include "DesignSystem/WindowTitleBar.h"

#include <QGraphicsOpacityEffect>

#include <QCoro/QCoroTask>

namespace solvane {

WindowButtonsFade::WindowButtonsFade(QWidget *window, std::shared_ptr<Clock> clock)
    : m_window(window)
    , m_clock(std::move(clock))
{
}

WindowButtonsFade::~WindowButtonsFade()
{
    if (m_running)
        m_running->cancel();
}

QWidget *WindowButtonsFade::buttons() const
{
    return RoomyWindowChrome::titleBar(m_window);
}

double WindowButtonsFade::opacity() const
{
    QWidget *bar = buttons();
    if (!bar)
        return 1.0;
    if (bar->isHidden())
        return 0.0;
    return m_effect ? m_effect->opacity() : 1.0;
}

bool WindowButtonsFade::isHidden() const
{
    QWidget *bar = buttons();
    return bar && bar->isHidden();
}

void WindowButtonsFade::setHidden(bool hidden)
{
    QWidget *bar = buttons();
    if (!bar || !m_clock)
        return;
    const double now = opacity();
    if (hidden && now == 0.0)
        return;
    if (!hidden && now == 1.0 && !bar->isHidden())
        return;
    if (!m_effect) {
        m_effect = new QGraphicsOpacityEffect(bar);
        m_effect->setOpacity(1.0);
        bar->setGraphicsEffect(m_effect);
    }
    if (!hidden && bar->isHidden()) {
        m_effect->setOpacity(0.0);
        bar->show();
        bar->raise();
    }
    if (m_running)
        m_running->cancel();
    m_running = std::make_unique<CancellationSource>();
    const CancellationToken token = m_running->token();
    const double from = m_effect->opacity();
    const double to = hidden ? 0.0 : 1.0;
    QPointer<QGraphicsOpacityEffect> effect = m_effect;
    QPointer<QWidget> target = bar;
    auto run = [](std::shared_ptr<Clock> clock, QPointer<QGraphicsOpacityEffect> effect, QPointer<QWidget> target,
                  double from, double to, CancellationToken token) -> QCoro::Task<void> {
        const Duration total = seconds(fadeSeconds);
        const TimePoint start = clock->now();
        while (!token.isCancelled() && effect) {
            const double t = std::min(1.0, toSeconds(clock->now() - start) / toSeconds(total));
            // Ease in and out, like the platform's default timing.
            const double eased = t * t * (3.0 - 2.0 * t);
            effect->setOpacity(from + (to - from) * eased);
            if (t >= 1.0) {
                // A later fade that brings them back wins over this one.
                if (to == 0.0 && target && effect->opacity() == 0.0)
                    target->hide();
                co_return;
            }
            if (!co_await clock->sleep(std::chrono::microseconds(16667), token))
                co_return;
        }
    };
    run(m_clock, effect, target, from, to, token);
}

} // namespace solvane
