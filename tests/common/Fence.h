#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <gtest/gtest.h>
#include <memory>

namespace solvane::test {

// A fence on the main thread's event queue: returns once every event posted
// before it (a coroutine's resumption, a queued signal or invokeMethod, a
// layout or update request, a deleteLater) has been handled, and so has every
// one those posted in turn, that is once a marker has gone through the queue
// with nothing ahead of it. A check that nothing happened means something
// after it, however loaded the machine is. Work on other threads, real timers
// and the window system is not in this queue until it posts to it: fence
// that through its own channel.
inline void fence(int timeoutMs = 10000)
{
    class PostedCounter final : public QObject
    {
    public:
        int posted = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            switch (event->type()) {
            case QEvent::MetaCall:
            case QEvent::LayoutRequest:
            case QEvent::UpdateRequest:
            case QEvent::UpdateLater:
            case QEvent::PolishRequest:
            case QEvent::DeferredDelete:
                ++posted;
                break;
            default:
                if (event->type() >= QEvent::User)
                    ++posted;
            }
            return false;
        }
    };
    QCoreApplication *app = QCoreApplication::instance();
    PostedCounter counter;
    app->installEventFilter(&counter);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int before = counter.posted;
        auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(app, [reached] { *reached = true; }, Qt::QueuedConnection);
        while (!*reached) {
            if (timer.elapsed() > timeoutMs) {
                ADD_FAILURE() << "the event loop did not reach the fence";
                return;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (counter.posted - before == 1)
            return; // the marker went through alone
        if (timer.elapsed() > timeoutMs) {
            ADD_FAILURE() << "the event queue did not run dry";
            return;
        }
    }
}

} // namespace solvane::test
