#pragma once

#include <QString>

namespace solvane {

// Failures of reading or writing another application's text.
enum class TextBridgeError {
    accessibilityPermissionDenied, // the accessibility bus is off or unreachable
    pasteboardTimeout,             // kept for the error mapping; a copy that yields nothing gives no text instead
    syntheticEventFailed,          // the copy or paste keystroke could not be posted
    pasteNotConsumed,              // nobody read the paste in time, or its target was no longer in front; the text is left on the clipboard
    pasteNotTaken,                 // the paste was read but the field kept its text; the text is left on the clipboard
    pasteSupplanted,               // nobody read the paste in time, and a copy made meanwhile holds the clipboard, where it stays: the text is not on it
    pasteNotSent,                  // the application takes the paste chord for a command of its own: nothing was typed; the text is left on the clipboard
    canceled,                      // the caller's token was cancelled; the clipboard is back as it was
};

QString caseName(TextBridgeError error);

} // namespace solvane
