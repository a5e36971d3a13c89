#include "Platform/Audio/PulseAudioContext.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <condition_variable>
#include <thread>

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
    std::lock_guard guard(m_connectMutex);
    m_shutDown = true;
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_lock(m_mainloop);
    disconnectLocked();
    pa_threaded_mainloop_unlock(m_mainloop);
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
    pa_threaded_mainloop_signal(self->m_mainloop, 0);
}

void PulseAudioContext::disconnectLocked()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

bool PulseAudioContext::ensureConnected(Duration timeout)
{
    std::lock_guard guard(m_connectMutex);
    if (m_shutDown)
        return false;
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

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_context) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            pa_threaded_mainloop_unlock(m_mainloop);
            return true;
        }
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
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            disconnectLocked();
            pa_threaded_mainloop_unlock(m_mainloop);
            return false;
        }
    }
    // The state callback signals every change; a short timed poll bounds the
    // wait, since the threaded loop's own wait has no deadline.
    bool ready = false;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            ready = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline)
            break;
        pa_threaded_mainloop_unlock(m_mainloop);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(m_mainloop);
    }
    if (!ready)
        disconnectLocked();
    pa_threaded_mainloop_unlock(m_mainloop);
    return ready;
}

bool PulseAudioContext::withLock(const std::function<void(pa_context *)> &body)
{
    if (!ensureConnected(seconds(2)))
        return false;
    std::lock_guard guard(m_connectMutex);
    if (!m_mainloop)
        return false;
    pa_threaded_mainloop_lock(m_mainloop);
    const bool ready = m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    if (ready)
        body(m_context);
    pa_threaded_mainloop_unlock(m_mainloop);
    return ready;
}

} // namespace solvane
