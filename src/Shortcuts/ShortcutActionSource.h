#pragma once

#include "Foundation/AsyncStream.h"
#include "Shortcuts/ShortcutAction.h"

namespace solvane {

// Where the presses of the registered hot keys arrive, each as its action.
// Main thread.
class ShortcutActionSource
{
public:
    virtual ~ShortcutActionSource() = default;
    // One consumer.
    virtual AsyncStream<ShortcutAction> &actions() = 0;
};

} // namespace solvane
