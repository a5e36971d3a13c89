/*
 * Converts masking levels to and from their stored strings; parsing scans allCases for an exact
 * match.
 */
#include "Masking/MaskingLevel.h"

namespace solvane::MaskingLevels {

QString rawValue(MaskingLevel level)
{
    switch (level) {
    case MaskingLevel::off: return QStringLiteral("off");
    case MaskingLevel::balanced: return QStringLiteral("balanced");
    case MaskingLevel::strict: return QStringLiteral("strict");
    }
    // This is reached only for an out-of-range value.
    return {};
}

std::optional<MaskingLevel> fromRawValue(const QString &raw)
{
    for (MaskingLevel level : allCases) {
        if (rawValue(level) == raw)
            return level;
    }
    return std::nullopt;
}

} // namespace solvane::MaskingLevels
