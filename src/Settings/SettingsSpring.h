#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

// A critically damped spring, x(t) = 1 − (1 + ωt)·e^(−ωt) with
// ω = 2π / response, run over the finite time in which it settles.
class SettingsSpring
{
public:
    static constexpr double menuResponse = 0.21;
    static constexpr double modalResponse = 0.35;

    // The time the spring is run for: until it is within 0.1 % of its end.
    static Duration settleTime(double response);
    // Progress (0 to 1) after `elapsed`, normalised so it ends on exactly 1.
    static double value(double response, Duration elapsed);

    // Calls `step` with the progress once per frame on `clock`; the last
    // call gets 1. False when cancelled first.
    static QCoro::Task<bool> run(std::shared_ptr<Clock> clock, double response, std::function<void(double)> step,
                                 CancellationToken token);
};

} // namespace solvane
