/*
 * Real monotonic time and timed sleeping. now reads the steady clock in nanoseconds. sleep starts
 * a single-shot precise timer, and it and the token's cancellation both fire one shared waker,
 * true for elapsed and false for cancelled, whose value the coroutine returns.
 */
#include "Foundation/Clock.h"

#include "Foundation/MainThread.h"
#include "Foundation/Waker.h"

#include <QTimer>

namespace solvane {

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
    // Negative durations become zero and the rest round up to whole milliseconds, so 1.2 ms waits
    // 2 ms, never less.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(duration, Duration::zero()));
    timer->start(ms);
    auto registration = token.onCancel([waker] { waker->fire(false); });
    WakerAwaiter awaiter(waker);
    const bool elapsed = co_await awaiter;
    co_return elapsed;
}

} // namespace solvane
