#pragma once

#include "Foundation/ModifierFlags.h"

#include <functional>

namespace solvane {

// Where the gesture watcher's modifier changes and key presses come from.
// Both callbacks run on the main thread.
class FlagsChangedEventSource
{
public:
    using Flags = std::function<void(ModifierFlags flags, double timestamp)>;
    using KeyDown = std::function<void()>;

    virtual ~FlagsChangedEventSource() = default;
    virtual void startMonitoring(Flags flags, KeyDown keyDown) = 0;
    virtual void stopMonitoring() = 0;
    // Delivers, now, events that have arrived but not yet been reported.
    virtual void readPending() {}
};

} // namespace solvane
