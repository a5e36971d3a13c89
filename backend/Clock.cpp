/*
 * Gives the server its wall and steady time, either from the system or from a manual clock that
 * moves only when advance is called. waitUntil blocks until the clock's steady time reaches a
 * deadline, checking at least every 50 ms, waking sooner when timeMoved signals a manual move, and
 * giving up once abandon turns true.
 */
#include "Clock.h"

#include <algorithm>

namespace backend {

bool Clock::waitUntil(Steady::time_point deadline, const std::function<bool()> &abandon) const
{
    constexpr std::chrono::milliseconds kAskEvery{50};
    for (;;) {
        // True on reaching the deadline, false when abandon asks to stop first; an empty abandon
        // never stops the wait.
        if (steady() >= deadline)
            return true;
        if (abandon && abandon())
            return false;
        // The time is read again under the lock that a move takes before it
        // wakes the waiters, so no move goes unseen.
        std::unique_lock lock(m_waitMutex);
        const auto now = steady();
        if (now >= deadline)
            return true;
        // Each wait lasts at most 50 ms, so abandon is asked again regularly, and never past the
        // deadline.
        m_moved.wait_for(lock, std::min<Steady::duration>(deadline - now, kAskEvery));
    }
}

void Clock::timeMoved() const
{
    {
        std::lock_guard lock(m_waitMutex);
    }
    m_moved.notify_all();
}

std::int64_t SystemClock::unixSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Clock::Steady::time_point SystemClock::steady() const
{
    return Steady::now();
}

ManualClock::ManualClock()
    : m_wallStart(std::chrono::system_clock::now())
    , m_steadyStart(Steady::now())
{
}

std::int64_t ManualClock::unixSeconds() const
{
    const auto now = m_wallStart + std::chrono::milliseconds(m_elapsedMs.load());
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

Clock::Steady::time_point ManualClock::steady() const
{
    return m_steadyStart + std::chrono::milliseconds(m_elapsedMs.load());
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    // Zero or negative steps are ignored, so manual time never runs backwards.
    if (by.count() <= 0)
        return;
    m_elapsedMs += by.count();
    timeMoved();
}

} // namespace backend
