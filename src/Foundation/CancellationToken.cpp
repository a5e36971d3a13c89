#include "Foundation/CancellationToken.h"

#include <QtGlobal>
#include <condition_variable>
#include <thread>
#include <utility>

namespace solvane {

namespace detail {
struct CancellationState
{
    std::mutex mutex;
    bool cancelled = false;
    quint64 nextId = 1;
    std::vector<std::pair<quint64, std::function<void()>>> callbacks;
    // The callback cancel() is running right now, and on which thread: a
    // registration removed meanwhile from another thread waits for it to
    // return, so no callback runs after its removal has returned.
    quint64 running = 0;
    std::thread::id cancellingThread;
    std::condition_variable finished;
};
} // namespace detail

CancellationRegistration::CancellationRegistration(std::weak_ptr<detail::CancellationState> state, quint64 id)
    : m_state(std::move(state))
    , m_id(id)
{
}

CancellationRegistration::CancellationRegistration(CancellationRegistration &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

CancellationRegistration &CancellationRegistration::operator=(CancellationRegistration &&other) noexcept
{
    if (this != &other) {
        remove();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration()
{
    remove();
}

void CancellationRegistration::remove()
{
    if (m_id == 0)
        return;
    if (auto state = m_state.lock()) {
        std::unique_lock lock(state->mutex);
        std::erase_if(state->callbacks, [this](const auto &entry) { return entry.first == m_id; });
        // Removing from inside the callback itself must not wait for it.
        if (state->running == m_id && state->cancellingThread != std::this_thread::get_id())
            state->finished.wait(lock, [&] { return state->running != m_id; });
    }
    m_id = 0;
    m_state.reset();
}

CancellationToken::CancellationToken(std::shared_ptr<detail::CancellationState> state)
    : m_state(std::move(state))
{
}

bool CancellationToken::isCancelled() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return {};
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const quint64 id = m_state->nextId++;
            m_state->callbacks.emplace_back(id, std::move(callback));
            return CancellationRegistration(m_state, id);
        }
    }
    callback();
    return {};
}

CancellationSource::CancellationSource()
    : m_state(std::make_shared<detail::CancellationState>())
{
}

CancellationToken CancellationSource::token() const
{
    return CancellationToken(m_state);
}

void CancellationSource::cancel()
{
    // A callback may destroy this source: only the shared state is used.
    const auto state = m_state;
    std::unique_lock lock(state->mutex);
    if (state->cancelled)
        return;
    state->cancelled = true;
    state->cancellingThread = std::this_thread::get_id();
    // One at a time, each taken out under the lock: a registration removed
    // before its turn is never called, one removed during its call waits.
    while (!state->callbacks.empty()) {
        auto entry = std::move(state->callbacks.front());
        state->callbacks.erase(state->callbacks.begin());
        state->running = entry.first;
        lock.unlock();
        entry.second();
        entry.second = nullptr;
        lock.lock();
        state->running = 0;
        state->finished.notify_all();
    }
}

bool CancellationSource::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

} // namespace solvane
