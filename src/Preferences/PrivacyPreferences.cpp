#include "Preferences/PrivacyPreferences.h"

#include "Preferences/JsonFields.h"

#include <QJsonArray>

namespace solvane {

namespace {

// Categories that may only ever be dropped, never turned into tokens.
const MaskCategorySet &intrinsicallyDropped()
{
    static const MaskCategorySet categories{MaskCategory::secret, MaskCategory::card};
    return categories;
}

QJsonArray categoryArray(const MaskCategorySet &categories)
{
    QJsonArray array;
    for (MaskCategory category : categories)
        array.append(MaskCategories::rawValue(category));
    return array;
}

Result<MaskCategorySet, DecodingError> readCategories(const QJsonObject &object, const QString &key)
{
    const auto strings = JsonFields::optionalStringArray(object, key);
    if (!strings)
        return strings.error();
    MaskCategorySet categories;
    if (!*strings)
        return categories;
    for (const QString &raw : **strings) {
        const auto category = MaskCategories::fromRawValue(raw);
        if (!category)
            return DecodingError{QStringLiteral("unknown category \"%1\" in \"%2\"").arg(raw, key)};
        categories.insert(*category);
    }
    return categories;
}

} // namespace

MaskingPolicy PrivacyPreferences::resolvedPolicy() const
{
    if (!maskingEnabled || level == MaskingLevel::off)
        return MaskingPolicy::off();
    const MaskingPolicy &preset = MaskingPolicy::forLevel(level);
    MaskCategorySet tokenized = preset.tokenized();
    MaskCategorySet dropped = preset.dropped();
    for (MaskCategory category : disabledCategories) {
        tokenized.erase(category);
        dropped.erase(category);
    }
    for (MaskCategory category : forcedCategories) {
        if (intrinsicallyDropped().count(category))
            dropped.insert(category);
        else
            tokenized.insert(category);
    }
    return MaskingPolicy(tokenized, dropped);
}

QJsonObject PrivacyPreferences::toJson() const
{
    return QJsonObject{
        {QStringLiteral("maskingEnabled"), maskingEnabled},
        {QStringLiteral("level"), MaskingLevels::rawValue(level)},
        {QStringLiteral("disabledCategories"), categoryArray(disabledCategories)},
        {QStringLiteral("forcedCategories"), categoryArray(forcedCategories)},
        {QStringLiteral("excludedAppBundleIDs"), QJsonArray::fromStringList(excludedAppBundleIDs)},
        {QStringLiteral("allowScreenCapture"), allowScreenCapture},
    };
}

Result<PrivacyPreferences, DecodingError> PrivacyPreferences::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return DecodingError{QStringLiteral("privacy preferences are not an object")};
    const QJsonObject object = json.toObject();
    PrivacyPreferences preferences;

    const auto maskingEnabled = JsonFields::optionalBool(object, QStringLiteral("maskingEnabled"));
    if (!maskingEnabled)
        return maskingEnabled.error();
    preferences.maskingEnabled = maskingEnabled->value_or(preferences.maskingEnabled);

    const auto level = JsonFields::optionalString(object, QStringLiteral("level"));
    if (!level)
        return level.error();
    if (*level) {
        const auto parsed = MaskingLevels::fromRawValue(**level);
        if (!parsed)
            return DecodingError{QStringLiteral("unknown level \"%1\"").arg(**level)};
        preferences.level = *parsed;
    }

    const auto disabled = readCategories(object, QStringLiteral("disabledCategories"));
    if (!disabled)
        return disabled.error();
    preferences.disabledCategories = *disabled;

    const auto forced = readCategories(object, QStringLiteral("forcedCategories"));
    if (!forced)
        return forced.error();
    preferences.forcedCategories = *forced;

    const auto excluded = JsonFields::optionalStringArray(object, QStringLiteral("excludedAppBundleIDs"));
    if (!excluded)
        return excluded.error();
    if (*excluded)
        preferences.excludedAppBundleIDs = **excluded;

    const auto allowScreenCapture = JsonFields::optionalBool(object, QStringLiteral("allowScreenCapture"));
    if (!allowScreenCapture)
        return allowScreenCapture.error();
    preferences.allowScreenCapture = allowScreenCapture->value_or(preferences.allowScreenCapture);

    return preferences;
}

} // namespace solvane
