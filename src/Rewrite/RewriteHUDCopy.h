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
} // namespace RewriteHUDCopy

} // namespace solvane
