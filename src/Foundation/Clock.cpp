#include "Foundation/Clock.h"

#include "Foundation/MainThread.h"
#include "Foundation/Waker.h"

#include <QTimer>

namespace solvane {

namespace {
struct WakerAwaiter
{
    std::shared_ptr<Waker> waker;
    bool await_ready() const noexcept { return waker->fired(); }
    bool await_suspend(std::coroutine_handle<> handle) { return waker->arm(handle); }
    bool await_resume() const noexcept { return waker->result(); }
};
} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static auto clock = std::make_shared<SystemClock>();
    return clock;
}

TimePoint SystemClock::now() const
{
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

QCoro::Task<bool> SystemClock::sleep(Duration duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    auto waker = std::make_shared<Waker>();
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, threadContext(), [waker] { waker->fire(true); });
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(duration, Duration::zero()));
    timer->start(ms);
    auto registration = token.onCancel([waker] { waker->fire(false); });
    const bool elapsed = co_await WakerAwaiter{waker};
    co_return elapsed;
}

} // namespace solvane
