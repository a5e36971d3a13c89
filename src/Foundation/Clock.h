#pragma once

#include "Foundation/CancellationToken.h"

#include <chrono>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

// Seconds as a double, the way timings are usually written (0.45 s).
constexpr Duration seconds(double value)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

constexpr double toSeconds(Duration value)
{
    return std::chrono::duration<double>(value).count();
}

// Monotonic time and sleeping. Production code takes a Clock so tests can
// run every timing in virtual time.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;

    // Sleeps for `duration`; returns true when the time passed, false when
    // `token` was cancelled first (the sleep then ends at once).
    virtual QCoro::Task<bool> sleep(Duration duration, CancellationToken token = {}) = 0;

    // The process-wide real clock.
    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock
{
public:
    TimePoint now() const override;
    QCoro::Task<bool> sleep(Duration duration, CancellationToken token = {}) override;
};

} // namespace solvane
