/*
 * Converts UserProfile to and from JSON through one table of keys and member pointers, shared by
 * both directions. Writing inserts all five strings. Reading requires every key and returns the
 * first error JsonFields reports, dropping the fields read so far.
 */
#include "Preferences/UserProfile.h"

#include "Preferences/JsonFields.h"

namespace solvane {

namespace {

struct Field
{
    const char *key;
    QString UserProfile::*field;
};

// Reading follows this order, so when several keys are bad, the error returned is for the first
// one listed here.
constexpr Field fields[] = {
    {"name", &UserProfile::name},
    {"role", &UserProfile::role},
    {"company", &UserProfile::company},
    {"nativeLanguage", &UserProfile::nativeLanguage},
    {"communicationLanguage", &UserProfile::communicationLanguage},
};

} // namespace

QJsonObject UserProfile::toJson() const
{
    QJsonObject object;
    for (const Field &field : fields)
        object.insert(QLatin1String(field.key), this->*field.field);
    return object;
}

Result<UserProfile, DecodingError> UserProfile::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return DecodingError{QStringLiteral("profile is not an object")};
    const QJsonObject object = json.toObject();
    UserProfile profile;
    for (const Field &field : fields) {
        const auto value = JsonFields::requiredString(object, QLatin1String(field.key));
        if (!value)
            return value.error();
        profile.*field.field = *value;
    }
    return profile;
}

} // namespace solvane
