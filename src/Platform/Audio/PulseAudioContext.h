#pragma once

#include "Foundation/Clock.h"

#include <QString>
#include <condition_variable>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;

namespace solvane {

// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio
// service) with its own event thread. Callers issue operations under lock()
// and wait for their callbacks with waitFor(), never holding the lock while
// they wait. Connects lazily and again after the server went away.
class PulseAudioContext
{
public:
    explicit PulseAudioContext(QString clientName);
    ~PulseAudioContext();
    PulseAudioContext(const PulseAudioContext &) = delete;
    PulseAudioContext &operator=(const PulseAudioContext &) = delete;

    // Disconnects and stops the event thread; nothing is called back after it.
    void shutdown();

    // Connects when not connected, waiting at most `timeout`; true when ready.
    // Blocks: call it off the main thread or where a short wait is fine.
    bool ensureConnected(Duration timeout);

    // Runs `body` with the server's event loop locked and the context ready;
    // false when there is no connection.
    bool withLock(const std::function<void(pa_context *)> &body);

    // Called on the server thread when the connection becomes ready (also
    // after a reconnection), with the event loop locked.
    void setOnReady(std::function<void(pa_context *)> onReady);
    // Called on the server thread when a ready connection fails or ends.
    void setOnLost(std::function<void()> onLost);

    pa_threaded_mainloop *mainloop() const { return m_mainloop; }

private:
    static void stateCallback(pa_context *context, void *userdata);
    void disconnectLocked();

    QString m_clientName;
    std::mutex m_connectMutex;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    std::function<void(pa_context *)> m_onReady;
    std::function<void()> m_onLost;
    bool m_wasReady = false; // server thread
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
    std::optional<T> wait(Duration timeout)
    {
        std::unique_lock lock(mutex);
        if (!condition.wait_for(lock, timeout, [this] { return done; }))
            return std::nullopt;
        return value;
    }
};

} // namespace solvane
