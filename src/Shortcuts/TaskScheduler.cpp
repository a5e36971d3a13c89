#include "Shortcuts/TaskScheduler.h"

#include "Foundation/CancellationToken.h"

namespace solvane {

namespace {

class Token final : public GestureTimer
{
public:
    ~Token() override { m_source.cancel(); }
    void cancel() override { m_source.cancel(); }
    CancellationToken token() const { return m_source.token(); }

private:
    CancellationSource m_source;
};

QCoro::Task<> sleepThenRun(std::shared_ptr<Clock> clock, Duration delay, CancellationToken token,
                           std::function<void()> action)
{
    auto sleeping = clock->sleep(delay, token);
    co_await sleeping;
    // Cancellation and this check both happen on the scheduling thread, so a
    // cancelled timer never runs its action.
    if (!token.isCancelled())
        action();
}

} // namespace

TaskScheduler::TaskScheduler(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock))
{
}

std::unique_ptr<GestureTimer> TaskScheduler::schedule(Duration delay, std::function<void()> action)
{
    auto timer = std::make_unique<Token>();
    sleepThenRun(m_clock, delay, timer->token(), std::move(action));
    return timer;
}

} // namespace solvane
