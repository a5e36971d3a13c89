#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "MenubarUI/Toast.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <deque>
#include <map>
#include <memory>

namespace solvane::MenubarUI {

// A queue of toasts for a view that shows several at once: at most
// `visibleCap` are visible, the rest wait in order and each gets its full
// time once it is shown. Main thread.
class ToastPresenter : public QObject
{
    Q_OBJECT
public:
    ToastPresenter(int visibleCap, std::shared_ptr<Clock> clock);
    ~ToastPresenter() override;

    const QList<Toast> &queue() const { return m_queue; }
    int pendingCount() const { return int(m_pending.size()); }
    int visibleCap() const { return m_visibleCap; }

    void present(const Toast &toast, Duration dismissAfter);
    // Only visible toasts are dismissed; a waiting one stays waiting.
    void dismiss(const QUuid &id);

signals:
    void queueWillChange();

private:
    struct Pending
    {
        Toast toast;
        Duration duration;
    };
    void scheduleAutoDismiss(const QUuid &id, Duration after);
    void promoteNextIfNeeded();
    static QCoro::Task<void> autoDismiss(std::shared_ptr<Clock> clock, Duration after, CancellationToken token,
                                         QPointer<ToastPresenter> self, QUuid id);

    QList<Toast> m_queue;
    std::deque<Pending> m_pending;
    std::map<QUuid, CancellationSource> m_dismissTasks;
    int m_visibleCap;
    std::shared_ptr<Clock> m_clock;
};

} // namespace solvane::MenubarUI
