#pragma once

#include "Foundation/Clock.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;

namespace solvane {

// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio
// service) with its own event thread. Callers issue operations in withLock()
// and wait for their callbacks with a PulseReply, never holding the lock while
// they wait. Connects lazily and again after the server went away.
class PulseAudioContext
{
public:
    using Deadline = std::chrono::steady_clock::time_point;

    explicit PulseAudioContext(QString clientName);
    ~PulseAudioContext();
    PulseAudioContext(const PulseAudioContext &) = delete;
    PulseAudioContext &operator=(const PulseAudioContext &) = delete;

    // Disconnects and stops the event thread; nothing is called back after it.
    // A connection attempt waiting in another thread gives up at once.
    void shutdown();

    // Connects when not connected, waiting until `deadline` at most; true when
    // ready. Sleeps until the connection's state changes, the deadline passes
    // or shutdown() is called. Blocks: call it off the main thread.
    bool ensureConnected(Deadline deadline);

    // Runs `body` with the server's event loop locked and the context ready,
    // connecting first (until `deadline`); false when there is no connection.
    bool withLock(Deadline deadline, const std::function<void(pa_context *)> &body);

    // Called on the server thread when the connection becomes ready (also
    // after a reconnection), with the event loop locked.
    void setOnReady(std::function<void(pa_context *)> onReady);
    // Called on the server thread when a ready connection fails or ends.
    void setOnLost(std::function<void()> onLost);

private:
    static void stateCallback(pa_context *context, void *userdata);
    void disconnectLocked();
    void noteState(int state);

    QString m_clientName;
    // One connection attempt at a time; guards the loop's and context's lifetime.
    std::mutex m_connectMutex;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    std::function<void(pa_context *)> m_onReady;
    std::function<void()> m_onLost;
    bool m_wasReady = false; // server thread

    // The current context's state as its callback last reported it, and
    // whether shutdown() was called: what a connection attempt sleeps on.
    // Taken after the event loop's lock, never before it.
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    int m_state = 0; // pa_context_state_t
    bool m_shutDown = false;
};

// Waits for one asynchronous answer from the server thread, up to a deadline.
template<typename T>
struct PulseReply
{
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    T value{};

    void complete(T result)
    {
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            value = std::move(result);
            done = true;
        }
        condition.notify_all();
    }

    // The value, or nothing when the deadline passed first.
    std::optional<T> wait(PulseAudioContext::Deadline deadline)
    {
        std::unique_lock lock(mutex);
        if (!condition.wait_until(lock, deadline, [this] { return done; }))
            return std::nullopt;
        return value;
    }
};

} // namespace solvane
