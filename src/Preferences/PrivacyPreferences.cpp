/*
 * Writes the privacy record as JSON, reads it back leniently field by field, and resolves its
 * masking settings into a policy. `decode` starts from the defaults and reads each field on its
 * own, adding a problem line instead of failing, so only a non-object input fails. `fromJson`
 * wraps `decode` and drops the problems. `resolvedPolicy` begins with the level's preset, removes
 * the disabled categories, and then adds the forced ones.
 */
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

// The known categories of an array; unknown strings and non-strings are
// skipped as problems. A value that is no array at all reads as empty.
MaskCategorySet readCategories(const QJsonObject &object, const QString &key, QStringList &problems)
{
    // An absent key gives an empty set with no problem. A non-array gives an empty set and one
    // problem. Each unreadable element adds one problem while the readable ones are kept.
    MaskCategorySet categories;
    if (JsonFields::isAbsent(object, key))
        return categories;
    const QJsonValue value = object.value(key);
    if (!value.isArray()) {
        problems << QStringLiteral("\"%1\" is not an array").arg(key);
        return categories;
    }
    for (const QJsonValue &element : value.toArray()) {
        const auto category = element.isString() ? MaskCategories::fromRawValue(element.toString()) : std::nullopt;
        if (category)
            categories.insert(*category);
        else
            problems << QStringLiteral("unknown category in \"%1\"").arg(key);
    }
    return categories;
}

// A wrong type adds a problem and leaves `field` at the value the caller set. An absent key leaves
// `field` unchanged silently. Only a present Boolean is assigned.
void readBool(const QJsonObject &object, const QString &key, bool &field, QStringList &problems)
{
    const auto value = JsonFields::optionalBool(object, key);
    if (!value)
        problems << value.error().message;
    else if (*value)
        field = **value;
}

} // namespace

// Disabled categories are removed before forced ones are added, so a category listed in both sets
// ends up forced.
MaskingPolicy PrivacyPreferences::resolvedPolicy() const
{
    // Masking turned off, or the off level, wins over any forced category.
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
        // A forced category from the intrinsic set goes only into `dropped`; every other forced
        // category goes into `tokenized`.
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

Result<PrivacyPreferences::Decoded, DecodingError> PrivacyPreferences::decode(const QJsonValue &json)
{
    if (!json.isObject())
        return DecodingError{QStringLiteral("privacy preferences are not an object")};
    const QJsonObject object = json.toObject();
    Decoded decoded;
    PrivacyPreferences &preferences = decoded.value;
    QStringList &problems = decoded.problems;

    readBool(object, QStringLiteral("maskingEnabled"), preferences.maskingEnabled, problems);

    // An absent level keeps balanced. An unknown or wrongly typed level also keeps balanced but
    // records a problem.
    const auto level = JsonFields::optionalString(object, QStringLiteral("level"));
    if (!level) {
        problems << level.error().message;
    } else if (*level) {
        if (const auto parsed = MaskingLevels::fromRawValue(**level))
            preferences.level = *parsed;
        else
            problems << QStringLiteral("unknown level");
    }

    preferences.disabledCategories = readCategories(object, QStringLiteral("disabledCategories"), problems);
    preferences.forcedCategories = readCategories(object, QStringLiteral("forcedCategories"), problems);

    // String entries are kept as they are, including empty ones and duplicates, in stored order.
    // Only non-strings are skipped.
    const QString excludedKey = QStringLiteral("excludedAppBundleIDs");
    if (!JsonFields::isAbsent(object, excludedKey)) {
        const QJsonValue excluded = object.value(excludedKey);
        if (!excluded.isArray()) {
            problems << QStringLiteral("\"%1\" is not an array").arg(excludedKey);
        } else {
            for (const QJsonValue &element : excluded.toArray()) {
                if (element.isString())
                    preferences.excludedAppBundleIDs.append(element.toString());
                else
                    problems << QStringLiteral("an entry of \"%1\" is not a string").arg(excludedKey);
            }
        }
    }

    readBool(object, QStringLiteral("allowScreenCapture"), preferences.allowScreenCapture, problems);
    // The record is returned even when problems were collected; callers check `problems` to tell a
    // clean read from a partial one.
    return decoded;
}

Result<PrivacyPreferences, DecodingError> PrivacyPreferences::fromJson(const QJsonValue &json)
{
    auto decoded = decode(json);
    if (!decoded)
        return decoded.error();
    return std::move(decoded).value().value;
}

} // namespace solvane
