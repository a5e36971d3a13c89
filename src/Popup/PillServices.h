#pragma once

#include "Foundation/Clock.h"

#include <memory>

namespace solvane {

class CompositorStatus;
class FloatingWindowHints;
class MotionPreference;

// What the floating pills share: the clock their animations and timers run
// on, whether a compositing manager can show translucency, the desktop's
// wish for less motion, and the window manager's floating-window hints.
// The composition root fills it with the desktop's own; tests with fakes.
struct PillServices
{
    std::shared_ptr<Clock> clock;
    const CompositorStatus *compositor = nullptr;
    MotionPreference *motion = nullptr;
    FloatingWindowHints *windows = nullptr;

    bool reduceMotion() const;
    bool isCompositing() const;
};

} // namespace solvane
