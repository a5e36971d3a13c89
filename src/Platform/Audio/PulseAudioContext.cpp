/*
 * Owns a PulseAudio threaded main loop and one context, both created lazily under the connect
 * mutex. ensureConnected() starts the loop and context and then sleeps on a condition variable.
 * The server thread's state callback wakes that sleep through noteState(), and it also calls the
 * ready and lost handlers. withLock() runs caller code against a ready context with the loop
 * locked. shutdown() sets a flag that ends any wait and then frees everything.
 */
#include "Platform/Audio/PulseAudioContext.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace solvane {

PulseAudioContext::PulseAudioContext(QString clientName)
    : m_clientName(std::move(clientName))
{
}

PulseAudioContext::~PulseAudioContext()
{
    shutdown();
}

void PulseAudioContext::shutdown()
{
    {
        std::lock_guard lock(m_stateMutex);
        // The flag is set under the state mutex, so a waiter's predicate cannot miss it between
        // checking and sleeping.
        m_shutDown = true;
    }
    // A connection attempt in another thread wakes up, gives up and lets go
    // of the connection mutex.
    m_stateChanged.notify_all();
    // The connect mutex is taken only after the notification, because a waiting ensureConnected()
    // holds it until it wakes.
    std::lock_guard guard(m_connectMutex);
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_lock(m_mainloop);
    disconnectLocked();
    pa_threaded_mainloop_unlock(m_mainloop);
    // The loop is unlocked before it is stopped and freed, so its thread can finish.
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
}

void PulseAudioContext::setOnReady(std::function<void(pa_context *)> onReady)
{
    std::lock_guard guard(m_connectMutex);
    m_onReady = std::move(onReady);
}

void PulseAudioContext::setOnLost(std::function<void()> onLost)
{
    std::lock_guard guard(m_connectMutex);
    m_onLost = std::move(onLost);
}

void PulseAudioContext::stateCallback(pa_context *context, void *userdata)
{
    auto *self = static_cast<PulseAudioContext *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        self->m_wasReady = true;
        if (self->m_onReady)
            self->m_onReady(context);
    } else if (!PA_CONTEXT_IS_GOOD(state) && std::exchange(self->m_wasReady, false) && self->m_onLost) {
        self->m_onLost();
    }
    // Runs with the loop locked, matching the rule that the state mutex is taken after the loop
    // lock.
    self->noteState(state);
}

void PulseAudioContext::noteState(int state)
{
    {
        std::lock_guard lock(m_stateMutex);
        m_state = state;
    }
    m_stateChanged.notify_all();
}

void PulseAudioContext::disconnectLocked()
{
    if (!m_context)
        return;
    // Callbacks are detached first, so this deliberate disconnect reports no state change and no
    // loss.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

bool PulseAudioContext::ensureConnected(Deadline deadline)
{
    std::lock_guard guard(m_connectMutex);
    {
        std::lock_guard lock(m_stateMutex);
        if (m_shutDown)
            return false;
    }
    if (!m_mainloop) {
        m_mainloop = pa_threaded_mainloop_new();
        if (!m_mainloop)
            return false;
        pa_threaded_mainloop_set_name(m_mainloop, "solvane-pulse");
        if (pa_threaded_mainloop_start(m_mainloop) < 0) {
            pa_threaded_mainloop_free(m_mainloop);
            m_mainloop = nullptr;
            return false;
        }
    }

    pa_threaded_mainloop_lock(m_mainloop);
    if (m_context) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            pa_threaded_mainloop_unlock(m_mainloop);
            return true;
        }
        // A failed or terminated context is dropped so a fresh one replaces it below; one still
        // connecting is waited on again.
        if (!PA_CONTEXT_IS_GOOD(state))
            disconnectLocked();
    }
    if (!m_context) {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), m_clientName.toUtf8().constData());
        if (!m_context) {
            pa_threaded_mainloop_unlock(m_mainloop);
            return false;
        }
        pa_context_set_state_callback(m_context, &PulseAudioContext::stateCallback, this);
        // PA_CONTEXT_NOAUTOSPAWN means no server is started when none is running.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            disconnectLocked();
            pa_threaded_mainloop_unlock(m_mainloop);
            return false;
        }
        // From here on the callback reports every change.
        noteState(pa_context_get_state(m_context));
    }
    pa_threaded_mainloop_unlock(m_mainloop);

    // Sleep until the connection is ready or failed, the deadline passes or
    // shutdown() is called, whichever comes first.
    {
        // The wait does not hold the loop lock, so the server thread can run stateCallback, which
        // needs the state mutex.
        std::unique_lock lock(m_stateMutex);
        m_stateChanged.wait_until(lock, deadline, [this] {
            const auto state = pa_context_state_t(m_state);
            return m_shutDown || state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
    }

    pa_threaded_mainloop_lock(m_mainloop);
    // Rechecked under the loop lock; on a timeout, failure or shutdown the context is discarded,
    // so the next call starts over.
    bool ready = m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    {
        std::lock_guard lock(m_stateMutex);
        ready = ready && !m_shutDown;
    }
    if (!ready)
        disconnectLocked();
    pa_threaded_mainloop_unlock(m_mainloop);
    return ready;
}

bool PulseAudioContext::withLock(Deadline deadline, const std::function<void(pa_context *)> &body)
{
    if (!ensureConnected(deadline))
        return false;
    // The connect mutex is retaken, and the loop is checked again because shutdown() may have
    // freed it after ensureConnected() returned.
    std::lock_guard guard(m_connectMutex);
    if (!m_mainloop)
        return false;
    pa_threaded_mainloop_lock(m_mainloop);
    const bool ready = m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    // `body` runs with the loop locked, so it must only issue operations and must not wait for
    // their replies.
    if (ready)
        body(m_context);
    pa_threaded_mainloop_unlock(m_mainloop);
    return ready;
}

} // namespace solvane
