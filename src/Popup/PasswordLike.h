#pragma once

#include <QString>

namespace solvane {

// Whether a typed request is nothing but one word shaped like a password or
// a PIN: no space in it, and a digit, a sign that is not a letter, or a
// capital beyond the first letter (all capitals too: "SHORTER"). A plain
// word ("shorter", "Shorter") is not.
bool looksLikePassword(const QString &request);

} // namespace solvane
