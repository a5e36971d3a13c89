/*
 * Converts SystemPreferences to and from JSON. Writing puts all three flags under their keys.
 * Reading starts from the defaults, overwrites only the keys that carry a value, and stops at the
 * first field JsonFields rejects.
 */
#include "Preferences/SystemPreferences.h"

#include "Preferences/JsonFields.h"

namespace solvane {

QJsonObject SystemPreferences::toJson() const
{
    return QJsonObject{
        {QStringLiteral("showSidebar"), showSidebar},
        {QStringLiteral("showInDock"), showInDock},
        {QStringLiteral("showFieldIcon"), showFieldIcon},
    };
}

Result<SystemPreferences, DecodingError> SystemPreferences::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return DecodingError{QStringLiteral("system preferences are not an object")};
    const QJsonObject object = json.toObject();
    SystemPreferences preferences;
    struct Field
    {
        const char *key;
        bool SystemPreferences::*field;
    };
    // Each key is paired with its member pointer so that every flag is read the same way; a new
    // flag needs an entry here as well as in toJson.
    static constexpr Field fields[] = {
        {"showSidebar", &SystemPreferences::showSidebar},
        {"showInDock", &SystemPreferences::showInDock},
        {"showFieldIcon", &SystemPreferences::showFieldIcon},
    };
    for (const Field &field : fields) {
        const auto value = JsonFields::optionalBool(object, QLatin1String(field.key));
        if (!value)
            return value.error();
        // A key that gives no value leaves the default in place, e.g. {"showInDock": true} yields
        // showSidebar true, showInDock true, showFieldIcon false.
        if (*value)
            preferences.*field.field = **value;
    }
    return preferences;
}

} // namespace solvane
