/*
 * Evaluates a critically damped spring curve and plays it as a frame loop. settleTime() turns a
 * response into a run time. value() maps elapsed time to progress, rescaled so the curve ends on
 * exactly 1 at that time. run() polls the clock about sixty times a second and feeds the progress
 * to a callback until the time is up or the token is cancelled.
 */
#include "Settings/SettingsSpring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solvane {

namespace {
// ωt at which 1 − (1 + ωt)e^(−ωt) reaches 0.999.
constexpr double settledOmegaT = 9.2335;

double raw(double omegaT)
{
    return 1.0 - (1.0 + omegaT) * std::exp(-omegaT);
}
} // namespace

Duration SettingsSpring::settleTime(double response)
{
    // For example, response 0.35 gives ω ≈ 17.95, so the run lasts about 0.514 s.
    const double omega = 2.0 * std::numbers::pi / response;
    return seconds(settledOmegaT / omega);
}

double SettingsSpring::value(double response, Duration elapsed)
{
    if (elapsed >= settleTime(response))
        return 1.0;
    const double omega = 2.0 * std::numbers::pi / response;
    // A negative elapsed time clamps to 0 and yields progress 0.
    const double t = std::clamp(toSeconds(elapsed), 0.0, toSeconds(settleTime(response)));
    // Dividing by the curve's value at the settle time (0.999) lifts the end point to exactly 1.
    return std::clamp(raw(omega * t) / raw(settledOmegaT), 0.0, 1.0);
}

QCoro::Task<bool> SettingsSpring::run(std::shared_ptr<Clock> clock, double response,
                                      std::function<void(double)> step, CancellationToken token)
{
    // About sixty frames a second.
    constexpr Duration frame = std::chrono::microseconds(16667);
    const Duration total = settleTime(response);
    const TimePoint start = clock->now();
    while (true) {
        if (token.isCancelled())
            co_return false;
        // Elapsed time is measured from the start rather than summed over frames, so a late
        // wake-up skips ahead instead of slowing the motion.
        const Duration elapsed = clock->now() - start;
        if (elapsed >= total) {
            step(1.0);
            co_return true;
        }
        step(value(response, elapsed));
        if (!co_await clock->sleep(frame, token))
            co_return false;
    }
}

} // namespace solvane
