#pragma once

#include "Foundation/AsyncStream.h"
#include "Shortcuts/ShortcutAction.h"

namespace solvane {

// The left-edge side panel, as the shell drives it. Main thread.
class SidePanelControlling
{
public:
    virtual ~SidePanelControlling() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    // One element per button the user chooses.
    virtual AsyncStream<ShortcutAction> &actions() = 0;
};

} // namespace solvane
