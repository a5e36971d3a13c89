/*
 * Context objects for queued calls: one thread-local QObject per calling thread, and the
 * application object for the main thread.
 */
#include "Foundation/MainThread.h"

#include <QCoreApplication>
#include <QThread>

namespace solvane {

QObject *threadContext()
{
    static thread_local QObject context;
    return &context;
}

QObject *mainThreadContext()
{
    return QCoreApplication::instance();
}

bool isMainThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace solvane
