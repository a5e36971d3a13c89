/*
 * Manual clock: each sleep registers a sleeper, and advance() fires due sleepers one by one. It
 * drains Qt events around each firing.
 */
#include "Foundation/TestClock.h"

#include "Foundation/Waker.h"

#include <QCoreApplication>
#include <algorithm>

namespace solvane {

// Starts one hour in, not at the zero time point.
TestClock::TestClock()
    : m_now(TimePoint(std::chrono::hours(1)))
{
}

TimePoint TestClock::now() const
{
    return m_now;
}

QCoro::Task<bool> TestClock::sleep(Duration duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    auto waker = std::make_shared<Waker>(true);
    // A negative duration is clamped to zero, so it wakes on the next advance, even advance(0).
    // Ties are broken by order, first come first served.
    m_sleepers.push_back({m_now + std::max(duration, Duration::zero()), m_nextOrder++, waker});
    // Cancelling fires the waker with false. The registration stays alive until the await ends.
    auto registration = token.onCancel([waker] { waker->fire(false); });
    WakerAwaiter awaiter(waker);
    const bool elapsed = co_await awaiter;
    co_return elapsed;
}

void TestClock::advance(Duration duration)
{
    const TimePoint target = m_now + duration;
    drainEvents();
    for (;;) {
        // Cancelled sleepers have already fired; dropping them stops the search from waking them
        // twice.
        std::erase_if(m_sleepers, [](const Sleeper &s) { return s.waker->fired(); });
        auto due = std::min_element(m_sleepers.begin(), m_sleepers.end(), [](const Sleeper &a, const Sleeper &b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
        });
        if (due == m_sleepers.end() || due->deadline > target)
            break;
        // Example: sleeps due at +5 and +10, then advance(7). The first sleeper resumes with now
        // at +5, the second keeps waiting, and now ends at +7. max keeps now from moving backward.
        m_now = std::max(m_now, due->deadline);
        auto waker = due->waker;
        m_sleepers.erase(due);
        waker->fire(true);
        drainEvents();
    }
    m_now = target;
    drainEvents();
}

int TestClock::pendingSleeps() const
{
    // Counts unfired sleepers, because cancelled ones stay in the list until the next advance.
    return int(std::count_if(m_sleepers.begin(), m_sleepers.end(), [](const Sleeper &s) { return !s.waker->fired(); }));
}

void TestClock::drainEvents()
{
    // Runs a fixed number of rounds, so events posted while handling earlier ones are also
    // delivered.
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace solvane
