#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace backend {

// Where the server reads the time: the wall clock for what it stores and
// signs (token lifetimes, code expiry, lock-outs, the quota week) and a
// monotonic one for connection deadlines. The server runs on the system's
// clocks; with --test-clock its tests move a manual one instead of waiting.
class Clock {
public:
    using Steady = std::chrono::steady_clock;

    virtual ~Clock() = default;
    virtual std::int64_t unixSeconds() const = 0;
    virtual Steady::time_point steady() const = 0;

    // Blocks the calling worker until steady() reaches `deadline` (true), or
    // until `abandon` says to stop waiting (false; asked at least every
    // 50 ms). A manual clock wakes its waiters as soon as it is moved.
    bool waitUntil(Steady::time_point deadline, const std::function<bool()> &abandon) const;

protected:
    // Wakes every waitUntil() to look at the time again.
    void timeMoved() const;

private:
    mutable std::mutex m_waitMutex;
    mutable std::condition_variable m_moved;
};

class SystemClock final : public Clock {
public:
    std::int64_t unixSeconds() const override;
    Steady::time_point steady() const override;
};

// Starts at the system's time and then stands still until advanced, so a
// test jumps over an interval or a deadline instead of sleeping through it.
class ManualClock final : public Clock {
public:
    ManualClock();
    std::int64_t unixSeconds() const override;
    Steady::time_point steady() const override;
    void advance(std::chrono::milliseconds by);

private:
    std::chrono::system_clock::time_point m_wallStart;
    Steady::time_point m_steadyStart;
    std::atomic<std::int64_t> m_elapsedMs{0};
};

} // namespace backend
