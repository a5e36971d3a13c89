#pragma once

#include "Masking/TokenMap.h"

#include <QString>

namespace solvane {

// The masked text, the tokens it carries, and how many occurrences were
// redacted outright (every occurrence counts, repeats included).
struct MaskResult
{
    QString maskedText;
    TokenMap tokenMap;
    int droppedCount = 0;

    static MaskResult passthrough(const QString &text) { return MaskResult{text, {}, 0}; }

    bool operator==(const MaskResult &) const = default;
};

} // namespace solvane
