#pragma once

#include "Foundation/Result.h"
#include "Masking/MaskCategory.h"
#include "Masking/MaskingLevel.h"
#include "Masking/MaskingPolicy.h"
#include "Preferences/DecodingError.h"

#include <QJsonObject>
#include <QStringList>

namespace solvane {

// Masking and window-capture settings. JSON: all six keys always written;
// each may be missing when read. Read field by field: a damaged field takes
// its default and the others keep what they hold, so the excluded
// applications survive any other field's damage.
struct PrivacyPreferences
{
    // What a field-by-field read kept, and what it had to leave out.
    struct Decoded;

    bool maskingEnabled = true;
    MaskingLevel level = MaskingLevel::balanced;
    MaskCategorySet disabledCategories;
    MaskCategorySet forcedCategories;
    // Desktop-entry ids of applications never captured, in the user's order.
    QStringList excludedAppBundleIDs;
    bool allowScreenCapture = true;

    static PrivacyPreferences defaultValue() { return {}; }

    bool operator==(const PrivacyPreferences &) const = default;

    // The level's preset adjusted by the disabled and forced categories;
    // nothing at all when masking is off.
    MaskingPolicy resolvedPolicy() const;

    QJsonObject toJson() const;
    // Fails only when `json` is not an object. An unknown category or a
    // non-string application entry is skipped; a field of the wrong type or
    // an unknown level takes the field's default. Each is a problem.
    static Result<Decoded, DecodingError> decode(const QJsonValue &json);
    // The decoded record, whatever problems the read met.
    static Result<PrivacyPreferences, DecodingError> fromJson(const QJsonValue &json);
};

struct PrivacyPreferences::Decoded
{
    PrivacyPreferences value;
    // One line per field that was damaged; empty for a clean record.
    QStringList problems;
};

} // namespace solvane
