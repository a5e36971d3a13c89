#pragma once

#include <QString>

namespace solvane {

// The one place where words that only make sense on another desktop become
// their Linux counterparts: "⌘V" → "Ctrl+V", "⌘Z" → "Ctrl+Z",
// "your Mac" → "your computer", "System Settings" → "Settings".
// Every user-visible sentence that may contain them goes through here.
QString platformText(const QString &text);

// A shortcut label in modifier symbols ("⌃⌥⌘R") as the keys a Linux user
// presses ("Ctrl+Alt+Super+R"): ⌃ → Ctrl, ⌥ → Alt, ⇧ → Shift, ⌘ → Super.
QString platformShortcutLabel(const QString &symbols);

} // namespace solvane
