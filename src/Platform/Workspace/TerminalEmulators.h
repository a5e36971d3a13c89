#pragma once

#include "Platform/KeyEvents/KeyChord.h"
#include "Platform/Workspace/ApplicationToolkit.h"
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

// The key that puts a reply in where no paste chord is sent, as the user
// reads it ("Ctrl+Y"); empty where none is known. `readsPrimary`: that key
// inserts the primary selection, which then holds the reply too.
struct OwnPasteKey
{
    QString key;
    bool readsPrimary = false;

    bool operator==(const OwnPasteKey &) const = default;
};

// Editors whose Control keys are editing commands of their own (Emacs:
// Control+C begins a command and waits for its next key, Control+V scrolls,
// Control+Y inserts the last kill, Control+Z suspends; vim: Control+C leaves
// Insert mode, Control+V begins a block selection), whatever keymap the user
// set up. No copy or paste chord is ever sent to them: their selection is
// read, as a terminal's, from the primary selection they hold while a region
// or a Visual selection is active, and a reply waits on the clipboard for the
// user to put in with the editor's own key.
//
// The same goes for every application whose toolkit's Control chords are not
// the clipboard's, or whose toolkit is not known (ApplicationToolkit).
class CommandKeyEditors
{
public:
    // Matched on WM_CLASS, the desktop-entry id or the executable name.
    static bool isCommandKeyEditor(const RunningApplication &application);
    // Where no copy, paste or cut chord goes (an editor of command keys, an
    // application drawn with `toolkit` whose chords are not those), the key
    // that pastes a reply left on the clipboard; none where the chords go.
    static std::optional<OwnPasteKey> ownPasteKey(const RunningApplication &application, Toolkit toolkit);
};

} // namespace solvane
