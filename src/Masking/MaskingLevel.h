#pragma once

#include <QString>
#include <array>
#include <optional>

namespace solvane {

// How much the user wants masked; stored as its raw string.
enum class MaskingLevel { off, balanced, strict };

namespace MaskingLevels {
inline constexpr std::array<MaskingLevel, 3> allCases{MaskingLevel::off, MaskingLevel::balanced,
                                                      MaskingLevel::strict};
QString rawValue(MaskingLevel level);
// Case-sensitive: "Balanced" is not a level.
std::optional<MaskingLevel> fromRawValue(const QString &raw);
} // namespace MaskingLevels

} // namespace solvane
