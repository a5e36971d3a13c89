#pragma once

#include <QString>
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

// What the shell's parts post to each other through the notification centre.
namespace ShellNotifications {
// The settings window is to open (the tray menu's item).
inline QString openSettingsRequested()
{
    return QStringLiteral("io.solvane.app.openSettings");
}
} // namespace ShellNotifications

} // namespace solvane
