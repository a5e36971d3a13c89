#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"

#include <QEasingCurve>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

// Frame-by-frame animation on an injectable clock, so fades and reveals run
// in virtual time under test.
namespace ClockAnimation {

// The timing curves of the window fades and view transitions.
QEasingCurve easeOut();
QEasingCurve easeIn();
QEasingCurve easeInOut();

// About sixty frames a second.
constexpr Duration frameInterval = std::chrono::microseconds(16667);

// Calls `step` with the eased progress (0 to 1) once per frame for
// `duration`, ending with exactly 1. True when it ran to the end; false when
// `token` was cancelled first (the last step then stays where it was).
QCoro::Task<bool> run(std::shared_ptr<Clock> clock, Duration duration, QEasingCurve curve,
                      std::function<void(qreal)> step, CancellationToken token = {});

} // namespace ClockAnimation

// One running animation at a time: starting another cancels the earlier one.
class AnimationSlot
{
public:
    AnimationSlot() = default;
    AnimationSlot(const AnimationSlot &) = delete;
    AnimationSlot &operator=(const AnimationSlot &) = delete;
    ~AnimationSlot() { cancel(); }

    // A token for a new animation; the previous one is cancelled.
    CancellationToken restart();
    void cancel();

private:
    std::unique_ptr<CancellationSource> m_source;
};

} // namespace solvane
