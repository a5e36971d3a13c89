#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace solvane {

namespace detail {
struct CancellationState;
}

// Registration of a cancellation callback; removing it (or destroying it)
// guarantees the callback will not be called afterwards: when the callback is
// running on another thread at that moment, removal waits for it to return.
class CancellationRegistration
{
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, quint64 id);
    CancellationRegistration(CancellationRegistration &&other) noexcept;
    CancellationRegistration &operator=(CancellationRegistration &&other) noexcept;
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;
    ~CancellationRegistration();

    void remove();

private:
    std::weak_ptr<detail::CancellationState> m_state;
    quint64 m_id = 0;
};

// A cheap, copyable view of a cancellation source. A default-constructed token
// is never cancelled. Thread-safe.
class CancellationToken
{
public:
    CancellationToken() = default;

    bool isCancelled() const;

    // Calls `callback` once when the source is cancelled, on the cancelling
    // thread; at once (on this thread) when it already is. The callback must not
    // register or remove callbacks on the same token.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

    static CancellationToken none() { return {}; }

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state);
    std::shared_ptr<detail::CancellationState> m_state;
};

// Owns the right to cancel. Copies share one state.
class CancellationSource
{
public:
    CancellationSource();

    CancellationToken token() const;
    void cancel();
    bool isCancelled() const;

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

} // namespace solvane
