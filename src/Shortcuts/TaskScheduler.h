#pragma once

#include "Foundation/Clock.h"
#include "Shortcuts/GestureScheduling.h"

namespace solvane {

// Each timer is one task sleeping on the clock; cancelling it ends the sleep
// and skips the action. Actions run on the thread that scheduled them.
class TaskScheduler final : public GestureScheduling
{
public:
    explicit TaskScheduler(std::shared_ptr<Clock> clock);

    std::unique_ptr<GestureTimer> schedule(Duration delay, std::function<void()> action) override;

private:
    std::shared_ptr<Clock> m_clock;
};

} // namespace solvane
