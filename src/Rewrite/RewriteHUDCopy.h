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
// A double tap that found nothing to rewrite.
inline QString nothingSelected() { return QStringLiteral("Nothing selected — select text, then double-tap Ctrl"); }
} // namespace RewriteHUDCopy

} // namespace solvane
