#pragma once

#include <QString>

namespace solvane {

// The status display's fixed texts, written with the Mac key symbols; the
// display turns them into this desktop's wording through platformText.
namespace RewriteHUDCopy {
inline QString working() { return QStringLiteral("Rewriting"); }
inline QString done() { return QStringLiteral("Rewritten · ⌘Z to undo"); }
inline QString tooLong() { return QStringLiteral("Selection is too long — try a paragraph"); }
inline QString emptyResult() { return QStringLiteral("Nothing came back — try again"); }
inline QString copied() { return QStringLiteral("Copied — paste with ⌘V"); }
} // namespace RewriteHUDCopy

} // namespace solvane
