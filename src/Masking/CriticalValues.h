#pragma once

#include <QString>
#include <QStringList>

namespace solvane {

// Secrets, then Luhn-valid card numbers, each once, in text order: the values
// a rewrite must not lose and a clipboard must not hand on unmarked, whatever
// the masking policy. What callers outside the masking module use, so they
// never depend on the masker that implements it.
QStringList criticalValues(const QString &text);

} // namespace solvane
