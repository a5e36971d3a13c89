#pragma once

#include <QtGlobal>

namespace solvane {

// The application's own state, owned by AppStateBox and read by its parts:
// whether someone is signed in and what the policies allow. Main thread.
struct ShellState
{
    bool isUnlocked = false;
    // Each unlock has its own number; a relock makes the running one stale.
    quint64 unlockGeneration = 0;
    // Whether the left-edge side bar may show (follows its policy).
    bool sidebarEnabled = true;
    // Whether the field icon may run at all ("fieldIconEnabled").
    bool fieldIconEnabled = false;
};

} // namespace solvane
