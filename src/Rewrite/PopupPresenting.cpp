/*
 * Holds the activation and clock that reactivateTargetApp uses to bring the target application
 * back to the front. yieldKeyFocusToTarget defaults to that reactivation alone.
 */
#include "Rewrite/PopupPresenting.h"

namespace solvane {

PopupPresenting::PopupPresenting(std::shared_ptr<ApplicationActivating> activation, std::shared_ptr<Clock> clock)
    : m_activation(std::move(activation))
    , m_clock(std::move(clock))
{
}

QCoro::Task<void> PopupPresenting::yieldKeyFocusToTarget()
{
    co_await reactivateTargetApp();
}

std::optional<qint32> PopupPresenting::targetAppPid() const
{
    const auto app = targetApp();
    if (!app)
        return std::nullopt;
    return app->pid;
}

QCoro::Task<void> PopupPresenting::reactivateTargetApp()
{
    const auto pid = targetAppPid();
    // Local copies of the shared pointers keep both objects alive across the suspensions below.
    auto activation = m_activation;
    auto clock = m_clock;
    if (!pid || !activation || !clock)
        co_return;
    activation->activate(*pid);
    // At most 25 polls with 20 ms sleeps bound the wait to about 500 ms. A target that never
    // activates simply returns, with no error.
    for (int round = 0; round < 25; ++round) {
        if (activation->isActive(*pid))
            co_return;
        co_await clock->sleep(std::chrono::milliseconds(20));
    }
}

} // namespace solvane
