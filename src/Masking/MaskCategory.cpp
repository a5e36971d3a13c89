/*
 * Maps each mask category to its stored name and its token tag, and parses stored names back.
 * fromRawValue relies on rawValue, so the two stay consistent for every category.
 */
#include "Masking/MaskCategory.h"

namespace solvane::MaskCategories {

QString rawValue(MaskCategory category)
{
    switch (category) {
    case MaskCategory::personName: return QStringLiteral("personName");
    case MaskCategory::organization: return QStringLiteral("organization");
    case MaskCategory::place: return QStringLiteral("place");
    case MaskCategory::email: return QStringLiteral("email");
    case MaskCategory::phone: return QStringLiteral("phone");
    case MaskCategory::card: return QStringLiteral("card");
    case MaskCategory::secret: return QStringLiteral("secret");
    }
    // This is reachable only for a value outside the declared enumerators, which gives an empty
    // string.
    return {};
}

std::optional<MaskCategory> fromRawValue(const QString &raw)
{
    // A linear scan of the seven cases with exact, case-sensitive comparison: "PersonName" gives
    // nothing.
    for (MaskCategory category : allCases) {
        if (rawValue(category) == raw)
            return category;
    }
    return std::nullopt;
}

QString tokenTag(MaskCategory category)
{
    // Tags appear inside tokens such as "[PERSON_1]".
    switch (category) {
    case MaskCategory::personName: return QStringLiteral("PERSON");
    case MaskCategory::organization: return QStringLiteral("ORG");
    case MaskCategory::place: return QStringLiteral("PLACE");
    case MaskCategory::email: return QStringLiteral("EMAIL");
    case MaskCategory::phone: return QStringLiteral("PHONE");
    case MaskCategory::card: return QStringLiteral("CARD");
    case MaskCategory::secret: return QStringLiteral("SECRET");
    }
    return {};
}

} // namespace solvane::MaskCategories
