/*
 * Reads and writes the five optional text fields of the writing style. Each field is listed once
 * in the `fields` table, so writing and reading visit the same keys in the same order. `Options`
 * offers a fixed list of choices per field, but neither `toJson` nor `fromJson` checks values
 * against those lists.
 */
#include "Preferences/StylePreferences.h"

#include "Preferences/JsonFields.h"

namespace solvane {

namespace {

struct Field
{
    const char *key;
    std::optional<QString> StylePreferences::*field;
};

// A field added here is covered by both `toJson` and `fromJson`.
constexpr Field fields[] = {
    {"tone", &StylePreferences::tone},
    {"length", &StylePreferences::length},
    {"directness", &StylePreferences::directness},
    {"polish", &StylePreferences::polish},
    {"emoji", &StylePreferences::emoji},
};

} // namespace

const QStringList &StylePreferences::Options::tone()
{
    static const QStringList options{QStringLiteral("Casual"), QStringLiteral("Professional"),
                                     QStringLiteral("Friendly"), QStringLiteral("Executive")};
    return options;
}

const QStringList &StylePreferences::Options::length()
{
    static const QStringList options{QStringLiteral("Short"), QStringLiteral("Medium"), QStringLiteral("Detailed")};
    return options;
}

const QStringList &StylePreferences::Options::directness()
{
    static const QStringList options{QStringLiteral("Soft"), QStringLiteral("Balanced"),
                                     QStringLiteral("Straightforward")};
    return options;
}

const QStringList &StylePreferences::Options::polish()
{
    static const QStringList options{QStringLiteral("Natural"), QStringLiteral("Polished"),
                                     QStringLiteral("Super Polished")};
    return options;
}

const QStringList &StylePreferences::Options::emoji()
{
    static const QStringList options{QStringLiteral("None"), QStringLiteral("Light"), QStringLiteral("Balanced"),
                                     QStringLiteral("Heavy")};
    return options;
}

QJsonObject StylePreferences::toJson() const
{
    QJsonObject object;
    // Unset fields are left out rather than written as null, so a style with nothing set is
    // written as {}.
    for (const Field &field : fields) {
        if (const auto &value = this->*field.field)
            object.insert(QLatin1String(field.key), *value);
    }
    return object;
}

Result<StylePreferences, DecodingError> StylePreferences::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return DecodingError{QStringLiteral("writing style is not an object")};
    const QJsonObject object = json.toObject();
    StylePreferences style;
    for (const Field &field : fields) {
        // An absent key leaves the field unset. A wrongly typed value fails the whole read with
        // that error, unlike the lenient privacy read.
        const auto value = JsonFields::optionalString(object, QLatin1String(field.key));
        if (!value)
            return value.error();
        style.*field.field = *value;
    }
    return style;
}

} // namespace solvane
