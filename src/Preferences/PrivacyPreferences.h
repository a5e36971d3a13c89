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
// each may be missing when read. An unknown level or category fails the
// whole record.
struct PrivacyPreferences
{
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
    static Result<PrivacyPreferences, DecodingError> fromJson(const QJsonValue &json);
};

} // namespace solvane
