#include "Clock.h"

namespace backend {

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
    if (by.count() > 0)
        m_elapsedMs += by.count();
}

} // namespace backend
