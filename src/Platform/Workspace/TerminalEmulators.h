#pragma once

#include "Platform/KeyEvents/KeyChord.h"
#include "Platform/Workspace/RunningApplication.h"

#include <optional>

namespace solvane {

// How to exchange text with a terminal emulator. In a terminal Control+C
// interrupts the running program, so text is never copied with it: the
// selection is read from the primary selection instead, and a reply is
// pasted with the terminal's own chord.
struct TerminalProfile
{
    QString name;
    KeyChord pasteChord;
    // The paste chord inserts the primary selection rather than the clipboard.
    bool pasteReadsPrimary = false;
};

class TerminalEmulators
{
public:
    // The profile of a known terminal emulator, matched on the desktop-entry
    // id, WM_CLASS or executable name; none for any other application.
    static std::optional<TerminalProfile> profileFor(const RunningApplication &application);
    static bool isTerminal(const RunningApplication &application) { return profileFor(application).has_value(); }
};

// Editors whose Control keys are editing commands of their own (Emacs:
// Control+C begins a command and waits for its next key, Control+V scrolls,
// Control+Y inserts the last kill, Control+Z suspends), whatever keymap the
// user set up. No copy or paste chord is ever sent to them: their selection
// is read, as a terminal's, from the primary selection they hold while a
// region is active, and a reply waits on the clipboard for the user to put
// in with the editor's own key.
class CommandKeyEditors
{
public:
    // Matched on WM_CLASS, the desktop-entry id or the executable name.
    static bool isCommandKeyEditor(const RunningApplication &application);
};

} // namespace solvane
