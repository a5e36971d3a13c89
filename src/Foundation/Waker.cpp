/*
 * Implements the one-shot waker. arm records the coroutine and the context of the suspending
 * thread under the mutex. fire claims the only firing under the same lock, then resumes outside
 * it, either inline or queued to that context.
 */
#include "Foundation/Waker.h"

#include "Foundation/MainThread.h"

namespace solvane {

Waker::Waker(bool inlineResume)
    : m_inline(inlineResume)
{
}

bool Waker::arm(std::coroutine_handle<> handle)
{
    std::lock_guard lock(m_mutex);
    if (m_fired)
        return false;
    m_handle = handle;
    m_context = threadContext();
    return true;
}

bool Waker::fire(bool result)
{
    std::coroutine_handle<> handle;
    QPointer<QObject> context;
    {
        std::lock_guard lock(m_mutex);
        if (m_fired)
            return false;
        m_fired = true;
        m_result = result;
        // Taking the handle out under the lock ensures it is resumed at most once. When fire comes
        // before arm, no handle is resumed here, and the later arm returns false.
        handle = std::exchange(m_handle, {});
        context = m_context;
    }
    if (!handle)
        return true;
    if (m_inline) {
        handle.resume();
    } else if (context) {
        // If the context object is gone, the coroutine is never resumed.
        QMetaObject::invokeMethod(context, [handle]() { handle.resume(); }, Qt::QueuedConnection);
    }
    return true;
}

bool Waker::fired() const
{
    std::lock_guard lock(m_mutex);
    return m_fired;
}

bool Waker::result() const
{
    std::lock_guard lock(m_mutex);
    return m_result;
}

} // namespace solvane
