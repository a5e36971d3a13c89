#pragma once

#include <QObject>
#include <QPointer>
#include <coroutine>
#include <memory>
#include <mutex>

namespace solvane {

// One-shot resumption of a suspended coroutine from whichever event comes
// first (a timer, a cancellation, a value). The first `fire` wins; later ones
// are ignored. Resumption is queued to the thread that suspended, unless the
// waker was made inline (used by the virtual-time test clock).
class Waker : public std::enable_shared_from_this<Waker>
{
public:
    explicit Waker(bool inlineResume = false);

    // Records the coroutine to resume and the thread it runs on. Returns false
    // when the waker already fired: the caller must not suspend then.
    bool arm(std::coroutine_handle<> handle);

    // Resumes the armed coroutine with `result`; returns false when already fired.
    bool fire(bool result);

    bool fired() const;
    bool result() const;

private:
    mutable std::mutex m_mutex;
    std::coroutine_handle<> m_handle;
    QPointer<QObject> m_context;
    bool m_fired = false;
    bool m_result = false;
    bool m_inline = false;
};

// Awaits a waker and yields its result. Always declare it as a named local
// (`WakerAwaiter awaiter(waker); co_await awaiter;`): GCC 12 destroys
// brace-initialised temporaries inside a co_await expression twice, which
// corrupts the shared_ptr they hold.
class WakerAwaiter
{
public:
    explicit WakerAwaiter(std::shared_ptr<Waker> waker)
        : m_waker(std::move(waker))
    {
    }
    bool await_ready() const noexcept { return m_waker->fired(); }
    bool await_suspend(std::coroutine_handle<> handle) { return m_waker->arm(handle); }
    bool await_resume() const noexcept { return m_waker->result(); }

private:
    std::shared_ptr<Waker> m_waker;
};

} // namespace solvane
