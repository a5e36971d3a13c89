#pragma once

#include "Foundation/Clock.h"

#include <functional>
#include <memory>

namespace solvane {

// A pending timer action. After cancel() (or destruction) the action never runs.
class GestureTimer
{
public:
    virtual ~GestureTimer() = default;
    virtual void cancel() = 0;
};

// Runs the gesture watcher's timers: `action` runs on the main thread once
// `delay` has passed, unless the returned timer was cancelled first.
class GestureScheduling
{
public:
    virtual ~GestureScheduling() = default;
    virtual std::unique_ptr<GestureTimer> schedule(Duration delay, std::function<void()> action) = 0;
};

} // namespace solvane
