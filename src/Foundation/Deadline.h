#pragma once

#include "Foundation/Clock.h"

#include <algorithm>
#include <memory>

namespace solvane {

// One bound for a whole operation made of many waits (a walk through another
// application's accessibility tree, say): each step gets what is left of it,
// so a slow peer costs the operation at most its budget, however many steps
// it takes. A default deadline never passes.
class Deadline
{
public:
    Deadline() = default;
    Deadline(std::shared_ptr<Clock> clock, Duration budget)
        : m_clock(std::move(clock))
        , m_end(m_clock->now() + budget)
    {
    }

    bool passed() const { return m_clock && m_clock->now() >= m_end; }

    Duration remaining() const
    {
        if (!m_clock)
            return Duration::max();
        return std::max(Duration::zero(), m_end - m_clock->now());
    }

    // The bound for one step: what is left, and never more than `cap`.
    Duration bound(Duration cap) const { return std::min(cap, remaining()); }

private:
    std::shared_ptr<Clock> m_clock;
    TimePoint m_end{};
};

} // namespace solvane
