#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Waker.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <QCoro/QCoroTask>

namespace solvane {

// Single-consumer, unbounded asynchronous stream.
//
//   auto [stream, continuation] = AsyncStream<int>::create();
//   continuation.push(1); continuation.finish();
//   while (auto value = co_await stream.next()) { ... }
//
// The consumer owns the `AsyncStream`; producers hold copies of the
// `Continuation`. Dropping the stream terminates it (later pushes are
// discarded, a pending next() ends with nothing); dropping the last
// continuation finishes it. The termination
// callback runs once, whichever comes first. Producers may push from any
// thread; the consumer resumes on the thread it awaited from.
template<typename T>
class AsyncStream
{
    struct State
    {
        std::mutex mutex;
        std::deque<T> buffer;
        bool finished = false;
        bool consumerGone = false;
        std::shared_ptr<Waker> waiter;
        std::function<void()> onTermination;

        // Call with the mutex held; returns the callback to run after unlocking.
        std::function<void()> takeTermination() { return std::exchange(onTermination, nullptr); }
    };

    // Finishes the stream when the last continuation copy goes away.
    struct ProducerLife
    {
        std::shared_ptr<State> state;
        ~ProducerLife() { finishState(state); }
    };

    static void finishState(const std::shared_ptr<State> &state)
    {
        std::shared_ptr<Waker> waiter;
        std::function<void()> termination;
        {
            std::lock_guard lock(state->mutex);
            if (state->finished)
                return;
            state->finished = true;
            waiter = std::exchange(state->waiter, nullptr);
            termination = state->takeTermination();
        }
        if (waiter)
            waiter->fire(true);
        if (termination)
            termination();
    }

public:
    class Continuation
    {
    public:
        Continuation() = default;

        // Queues a value; returns false when the stream is finished or its consumer is gone.
        bool push(T value) const
        {
            if (!m_life)
                return false;
            auto &state = m_life->state;
            std::shared_ptr<Waker> waiter;
            {
                std::lock_guard lock(state->mutex);
                if (state->finished || state->consumerGone)
                    return false;
                state->buffer.push_back(std::move(value));
                waiter = std::exchange(state->waiter, nullptr);
            }
            if (waiter)
                waiter->fire(true);
            return true;
        }

        // Ends the stream once the buffered values are read.
        void finish() const
        {
            if (m_life)
                finishState(m_life->state);
        }

        bool isTerminated() const
        {
            if (!m_life)
                return true;
            std::lock_guard lock(m_life->state->mutex);
            return m_life->state->finished || m_life->state->consumerGone;
        }

        // Runs once when the stream finishes or its consumer drops it.
        void setOnTermination(std::function<void()> callback) const
        {
            if (!m_life)
                return;
            bool runNow = false;
            {
                std::lock_guard lock(m_life->state->mutex);
                if (m_life->state->finished || m_life->state->consumerGone)
                    runNow = true;
                else
                    m_life->state->onTermination = std::move(callback);
            }
            if (runNow && callback)
                callback();
        }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<ProducerLife> life)
            : m_life(std::move(life))
        {
        }
        std::shared_ptr<ProducerLife> m_life;
    };

    static std::pair<AsyncStream, Continuation> create()
    {
        auto state = std::make_shared<State>();
        auto life = std::shared_ptr<ProducerLife>(new ProducerLife{state});
        return {AsyncStream(state), Continuation(std::move(life))};
    }

    AsyncStream() = default;
    AsyncStream(AsyncStream &&other) noexcept
        : m_state(std::exchange(other.m_state, nullptr))
    {
    }
    AsyncStream &operator=(AsyncStream &&other) noexcept
    {
        if (this != &other) {
            terminate();
            m_state = std::exchange(other.m_state, nullptr);
        }
        return *this;
    }
    AsyncStream(const AsyncStream &) = delete;
    AsyncStream &operator=(const AsyncStream &) = delete;
    ~AsyncStream() { terminate(); }

    bool isValid() const { return m_state != nullptr; }

    // The next value, or nothing once the stream has finished and is drained,
    // or when `token` is cancelled while waiting.
    QCoro::Task<std::optional<T>> next(CancellationToken token = {})
    {
        auto state = m_state;
        if (!state)
            co_return std::nullopt;
        for (;;) {
            auto waker = std::make_shared<Waker>();
            {
                std::lock_guard lock(state->mutex);
                if (!state->buffer.empty()) {
                    T value = std::move(state->buffer.front());
                    state->buffer.pop_front();
                    co_return std::optional<T>(std::move(value));
                }
                if (state->finished || state->consumerGone)
                    co_return std::nullopt;
                state->waiter = waker;
            }
            if (token.isCancelled())
                co_return std::nullopt;
            auto registration = token.onCancel([waker] { waker->fire(false); });
            WakerAwaiter awaiter(waker);
            co_await awaiter;
            if (!waker->result())
                co_return std::nullopt;
        }
    }

    // Values already queued, without waiting.
    std::optional<T> tryNext()
    {
        if (!m_state)
            return std::nullopt;
        std::lock_guard lock(m_state->mutex);
        if (m_state->buffer.empty())
            return std::nullopt;
        T value = std::move(m_state->buffer.front());
        m_state->buffer.pop_front();
        return value;
    }

    bool isFinished() const
    {
        if (!m_state)
            return true;
        std::lock_guard lock(m_state->mutex);
        return m_state->finished && m_state->buffer.empty();
    }

private:
    explicit AsyncStream(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    void terminate()
    {
        if (!m_state)
            return;
        std::function<void()> termination;
        std::shared_ptr<Waker> waiter;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->consumerGone = true;
            m_state->buffer.clear();
            waiter = std::exchange(m_state->waiter, nullptr);
            if (!m_state->finished)
                termination = m_state->takeTermination();
        }
        // A consumer still waiting in next() ends with nothing instead of
        // hanging on a stream nobody can push into any more.
        if (waiter)
            waiter->fire(false);
        if (termination)
            termination();
        m_state.reset();
    }

    std::shared_ptr<State> m_state;
};

} // namespace solvane
