#pragma once

#include <QtGlobal>

namespace solvane {

namespace RewriteLimits {
// The longest selection a quick rewrite accepts, in user-perceived characters
// (grapheme clusters), not bytes and not UTF-16 units.
inline constexpr qsizetype maxSelectionChars = 15000;
} // namespace RewriteLimits

} // namespace solvane
