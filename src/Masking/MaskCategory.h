#pragma once

#include <QString>
#include <array>
#include <optional>
#include <set>

namespace solvane {

// A kind of sensitive value the masker looks for. Declaration order is the
// order of allCases.
enum class MaskCategory { personName, organization, place, email, phone, card, secret };

// Ordered by declaration, so stored lists come out in a stable order.
using MaskCategorySet = std::set<MaskCategory>;

namespace MaskCategories {
inline constexpr std::array<MaskCategory, 7> allCases{MaskCategory::personName, MaskCategory::organization,
                                                      MaskCategory::place,      MaskCategory::email,
                                                      MaskCategory::phone,      MaskCategory::card,
                                                      MaskCategory::secret};
// The stored form: the case name, e.g. "personName".
QString rawValue(MaskCategory category);
// Exact match of a raw value; anything else gives nothing.
std::optional<MaskCategory> fromRawValue(const QString &raw);
// The upper-case tag used inside tokens, e.g. "PERSON".
QString tokenTag(MaskCategory category);
} // namespace MaskCategories

} // namespace solvane
