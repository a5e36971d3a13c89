#pragma once

#include "Rewrite/RewriteGuardOutcome.h"

#include <QString>

namespace solvane {

namespace RewriteGuard {
// White space only (line breaks included) is `empty`, whatever its length;
// otherwise up to RewriteLimits::maxSelectionChars characters `proceed`,
// longer ones are `oversized` with their character count.
RewriteGuardOutcome check(const QString &text);

// User-perceived characters (grapheme clusters): "é" written as e + combining
// accent, a flag or a family emoji each count once.
qsizetype characterCount(const QString &text);
} // namespace RewriteGuard

} // namespace solvane
