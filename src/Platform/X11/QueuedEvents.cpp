/*
 * Hooks the event dispatcher of `context`'s thread: each time the loop is about to block, `queued`
 * is asked, and if it reports held events, one call of `read` is posted to the loop. A flag shared
 * by both lambdas keeps a second post out until the first has run, and the connection to
 * aboutToBlock goes away with `context`.
 */
#include "Platform/X11/QueuedEvents.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>
#include <memory>

namespace solvane {

void readQueuedBeforeWaiting(QObject *context, std::function<bool()> queued, std::function<void()> read)
{
    // Any callback missing, or a thread with no dispatcher, leaves nothing installed.
    if (!context || !queued || !read)
        return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(context->thread());
    if (!dispatcher)
        return;
    auto shared = std::make_shared<std::function<void()>>(std::move(read));
    // One read posted at a time: the loop wakes for it and drains the queue.
    auto posted = std::make_shared<bool>(false);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context,
                     [context, queued = std::move(queued), shared, posted] {
                         // The flag is cleared before `read` runs, so events held after that read
                         // can post another.
                         if (*posted || !queued())
                             return;
                         *posted = true;
                         QMetaObject::invokeMethod(
                             context,
                             [shared, posted] {
                                 *posted = false;
                                 (*shared)();
                             },
                             Qt::QueuedConnection);
                     });
}

} // namespace solvane
