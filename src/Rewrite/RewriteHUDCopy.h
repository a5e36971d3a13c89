#pragma once

#include <QString>

namespace solvane {

// The status display's fixed texts.
namespace RewriteHUDCopy {
inline QString working() { return QStringLiteral("Rewriting"); }
inline QString done() { return QStringLiteral("Rewritten · Ctrl+Z to undo"); }
inline QString tooLong() { return QStringLiteral("Selection is too long — try a paragraph"); }
inline QString emptyResult() { return QStringLiteral("Nothing came back — try again"); }
inline QString copied() { return QStringLiteral("Copied — paste with Ctrl+V"); }
// A terminal's text cannot be changed: the reply went to its prompt, where
// Ctrl+Z would stop the program in front rather than undo anything.
inline QString typedAtPrompt() { return QStringLiteral("Typed at the prompt — a terminal's text can't be rewritten"); }
// A terminal did not take the reply: it is on the clipboard (and, where the
// terminal pastes the primary selection, there too) for the terminal's own
// paste key, which Ctrl+V is not.
inline QString copiedForTerminal(const QString &pasteKey) { return QStringLiteral("Copied — paste with %1").arg(pasteKey); }
// The reply was not pasted into an application whose Control keys are
// commands of its own (Ctrl+V scrolls in Emacs, begins a block in vim, pages
// down in the Athena widgets) or are not known: it is on the clipboard for
// the application's own paste key, named where it is known.
inline QString copiedForOwnKeys(const QString &pasteKey)
{
    return pasteKey.isEmpty() ? QStringLiteral("Copied — the reply is on the clipboard") : copiedForTerminal(pasteKey);
}
// A paste the application read where its text cannot be seen (its focus
// is not on the accessibility bus, or not known to take text): whether it
// went in is not known, and Ctrl+Z would undo the user's own last edit
// where it did not.
inline QString pastedUnchecked() { return QStringLiteral("Sent as a paste — this app doesn't show whether it took it"); }
// A double tap whose focus is known not to take text (a list, a button).
inline QString notText() { return QStringLiteral("Not a text field — select text, then double-tap Ctrl"); }
// A double tap that found nothing to rewrite.
inline QString nothingSelected() { return QStringLiteral("Nothing selected — select text, then double-tap Ctrl"); }
} // namespace RewriteHUDCopy

} // namespace solvane
