#pragma once

#include "Foundation/ModifierFlags.h"
#include "Shortcuts/GestureKind.h"

namespace solvane {

// What the shortcut settings need of the gesture watcher.
class ControlGesturing
{
public:
    virtual ~ControlGesturing() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void configure(ModifierFlags modifiers, GestureKinds enabled) = 0;
};

} // namespace solvane
