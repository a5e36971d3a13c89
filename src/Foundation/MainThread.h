#pragma once

#include <QObject>

namespace solvane {

// A QObject living on the calling thread, used as the context for queued
// calls that must run on that thread. One per thread, for the thread's life.
QObject *threadContext();

// The main thread's context object (the application object).
QObject *mainThreadContext();

bool isMainThread();

// Runs `fn` on the main thread: at once when already there, else queued.
template<typename Fn>
void runOnMainThread(Fn &&fn)
{
    if (isMainThread())
        fn();
    else
        QMetaObject::invokeMethod(mainThreadContext(), std::forward<Fn>(fn), Qt::QueuedConnection);
}

} // namespace solvane
