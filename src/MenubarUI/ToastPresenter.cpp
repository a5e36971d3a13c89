/*
 * Holds at most m_visibleCap toasts in m_queue and the rest in the first-in, first-out m_pending.
 * Each visible toast has a CancellationSource in m_dismissTasks, keyed by id, which drives its
 * autoDismiss coroutine. A waiting toast's timer starts only when promoteNextIfNeeded moves it up
 * after a dismissal. queueWillChange is emitted before every change to m_queue.
 */
#include "MenubarUI/ToastPresenter.h"

namespace solvane::MenubarUI {

ToastPresenter::ToastPresenter(int visibleCap, std::shared_ptr<Clock> clock)
    : m_visibleCap(std::max(1, visibleCap))
    , m_clock(std::move(clock))
{
}

ToastPresenter::~ToastPresenter()
{
    // Stops every outstanding timer; the coroutines also check the QPointer before acting.
    for (auto &[id, task] : m_dismissTasks)
        task.cancel();
}

void ToastPresenter::present(const Toast &toast, Duration dismissAfter)
{
    if (m_queue.size() < m_visibleCap) {
        emit queueWillChange();
        m_queue.append(toast);
        scheduleAutoDismiss(toast.id, dismissAfter);
    } else {
        m_pending.push_back({toast, dismissAfter});
    }
}

void ToastPresenter::dismiss(const QUuid &id)
{
    if (auto it = m_dismissTasks.find(id); it != m_dismissTasks.end()) {
        it->second.cancel();
        m_dismissTasks.erase(it);
    }
    // An id that is unknown or still waiting leaves m_queue untouched.
    const bool present = std::any_of(m_queue.begin(), m_queue.end(), [&](const Toast &t) { return t.id == id; });
    if (present) {
        emit queueWillChange();
        m_queue.removeIf([&](const Toast &t) { return t.id == id; });
    }
    // At most one toast is promoted per dismissal, matching the one slot just freed.
    promoteNextIfNeeded();
}

void ToastPresenter::scheduleAutoDismiss(const QUuid &id, Duration after)
{
    // Any earlier timer for the same id is cancelled before its source is replaced.
    if (auto it = m_dismissTasks.find(id); it != m_dismissTasks.end())
        it->second.cancel();
    CancellationSource source;
    m_dismissTasks[id] = source;
    autoDismiss(m_clock, after, source.token(), this, id);
}

void ToastPresenter::promoteNextIfNeeded()
{
    if (m_queue.size() >= m_visibleCap || m_pending.empty())
        return;
    Pending next = std::move(m_pending.front());
    m_pending.pop_front();
    emit queueWillChange();
    m_queue.append(next.toast);
    scheduleAutoDismiss(next.toast.id, next.duration);
}

QCoro::Task<void> ToastPresenter::autoDismiss(std::shared_ptr<Clock> clock, Duration after, CancellationToken token,
                                              QPointer<ToastPresenter> self, QUuid id)
{
    const bool elapsed = co_await clock->sleep(after, token);
    if (!elapsed || token.isCancelled())
        co_return;
    // The QPointer is null once the presenter is destroyed, so a late timer does nothing.
    if (self)
        self->dismiss(id);
}

} // namespace solvane::MenubarUI
