/*
 * Fades the title-bar buttons found through the roomy window chrome by animating an opacity effect
 * on each, driven by a coroutine that ticks the injected clock about every 16.7 ms. Each setHidden
 * cancels the previous run through m_running's token before starting its own, so the latest call
 * sets the target. The buttons are looked up afresh on each call, and opacity() reports the first
 * button as standing for all of them.
 */
#include "Settings/WindowButtonsFade.h"

#include "DesignSystem/RoomyWindowChrome.h"
#include "DesignSystem/WindowButton.h"
#include "DesignSystem/WindowTitleBar.h"

#include <QGraphicsOpacityEffect>

#include <QCoro/QCoroTask>

namespace solvane {

namespace {

// The first use attaches an effect at full opacity; later calls reuse the one already set.
QGraphicsOpacityEffect *effectOf(QWidget *button)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(button);
        effect->setOpacity(1.0);
        button->setGraphicsEffect(effect);
    }
    return effect;
}

double opacityOf(QWidget *button)
{
    // A hidden button counts as fully transparent, whatever its effect holds; a button with no
    // effect counts as opaque.
    if (button->isHidden())
        return 0.0;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace

WindowButtonsFade::WindowButtonsFade(QWidget *window, std::shared_ptr<Clock> clock)
    : m_window(window)
    , m_clock(std::move(clock))
{
}

WindowButtonsFade::~WindowButtonsFade()
{
    // Cancelling makes a fade still running stop at its next wake-up, without touching the
    // buttons.
    if (m_running)
        m_running->cancel();
}

QList<QWidget *> WindowButtonsFade::buttons() const
{
    QList<QWidget *> list;
    if (WindowTitleBar *bar = RoomyWindowChrome::titleBar(m_window)) {
        for (WindowButton *button : bar->buttons())
            list << button;
    }
    return list;
}

double WindowButtonsFade::opacity() const
{
    const QList<QWidget *> list = buttons();
    return list.isEmpty() ? 1.0 : opacityOf(list.first());
}

void WindowButtonsFade::setHidden(bool hidden)
{
    const QList<QWidget *> list = buttons();
    // With no buttons or no clock, nothing fades and nothing changes.
    if (list.isEmpty() || !m_clock)
        return;
    const bool allClear = std::all_of(list.begin(), list.end(), [](QWidget *b) { return opacityOf(b) == 0.0; });
    const bool allShown = std::all_of(list.begin(), list.end(),
                                      [](QWidget *b) { return !b->isHidden() && opacityOf(b) == 1.0; });
    // Already at the target: no new run, so a repeated call does not restart the fade.
    if (hidden && allClear)
        return;
    if (!hidden && allShown)
        return;
    // Guarded pointers let the coroutine skip a button or effect that is deleted during the fade.
    QList<QPointer<QGraphicsOpacityEffect>> effects;
    QList<QPointer<QWidget>> targets;
    for (QWidget *button : list) {
        QGraphicsOpacityEffect *effect = effectOf(button);
        // Coming back, they start from transparent.
        if (!hidden && button->isHidden()) {
            effect->setOpacity(0.0);
            button->show();
        }
        effects << effect;
        targets << button;
    }
    if (m_running)
        m_running->cancel();
    m_running = std::make_unique<CancellationSource>();
    auto run = [](std::shared_ptr<Clock> clock, QList<QPointer<QGraphicsOpacityEffect>> effects,
                  QList<QPointer<QWidget>> targets, bool hidden, CancellationToken token) -> QCoro::Task<void> {
        // Starting values are read when the run begins, so reversing mid-fade continues smoothly:
        // hiding at 0.6 goes from 0.6 down to 0.
        QList<double> from;
        for (const auto &effect : effects)
            from << (effect ? effect->opacity() : 1.0);
        const double to = hidden ? 0.0 : 1.0;
        const TimePoint start = clock->now();
        while (!token.isCancelled()) {
            // At t = 0.25 the eased value is 0.15625, and at 0.5 it is 0.5.
            const double t = std::min(1.0, toSeconds(clock->now() - start) / fadeSeconds);
            // Ease in and out.
            const double eased = t * t * (3.0 - 2.0 * t);
            for (int i = 0; i < effects.size(); ++i) {
                if (effects[i])
                    effects[i]->setOpacity(from[i] + (to - from[i]) * eased);
            }
            if (t >= 1.0) {
                // A button a later fade brought back stays.
                for (int i = 0; hidden && i < targets.size(); ++i) {
                    if (targets[i] && effects[i] && effects[i]->opacity() == 0.0)
                        targets[i]->hide();
                }
                co_return;
            }
            // A cancelled sleep ends the run at once, leaving the opacities where they are.
            if (!co_await clock->sleep(std::chrono::microseconds(16667), token))
                co_return;
        }
    };
    // The task is not awaited. It runs on its own until it finishes or the token is cancelled,
    // holding its own copy of the clock.
    run(m_clock, effects, targets, hidden, m_running->token());
}

} // namespace solvane
