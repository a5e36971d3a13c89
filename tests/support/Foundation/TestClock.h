#pragma once

#include "Foundation/Clock.h"

#include <vector>

namespace solvane {

class Waker;

// Virtual time for tests: sleeps end only when the test advances the clock.
// Sleepers are resumed in deadline order, each with the clock set to its
// deadline, and posted events are drained after each one, so work that a
// resumed coroutine starts within the same advance also runs.
class TestClock final : public Clock
{
public:
    TestClock();

    TimePoint now() const override;
    QCoro::Task<bool> sleep(Duration duration, CancellationToken token = {}) override;

    void advance(Duration duration);
    // Number of sleeps still waiting.
    int pendingSleeps() const;

    static void drainEvents();

private:
    struct Sleeper
    {
        TimePoint deadline;
        quint64 order;
        std::shared_ptr<Waker> waker;
    };
    TimePoint m_now;
    quint64 m_nextOrder = 0;
    std::vector<Sleeper> m_sleepers;
};

} // namespace solvane
