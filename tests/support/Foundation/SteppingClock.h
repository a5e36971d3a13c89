#pragma once

#include "Foundation/Clock.h"

namespace solvane {

// Virtual time that moves only when something spends it (each accessibility
// call of a slow application, say), or a sleep, which passes at once.
class SteppingClock final : public Clock
{
public:
    TimePoint now() const override { return m_now; }
    QCoro::Task<bool> sleep(Duration duration, CancellationToken token = {}) override
    {
        m_now += duration;
        co_return !token.isCancelled();
    }
    void spend(Duration duration) { m_now += duration; }

private:
    TimePoint m_now{};
};

} // namespace solvane
