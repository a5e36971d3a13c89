#pragma once

#include "Foundation/Result.h"
#include "Preferences/DecodingError.h"

#include <QJsonObject>
#include <QString>

namespace solvane {

// The user's profile; kept on the backend, not stored locally.
// JSON: the five keys, all required.
struct UserProfile
{
    QString name;
    QString role;
    QString company;
    QString nativeLanguage;
    QString communicationLanguage;

    static UserProfile defaultValue() { return {}; }

    bool operator==(const UserProfile &) const = default;

    QJsonObject toJson() const;
    static Result<UserProfile, DecodingError> fromJson(const QJsonValue &json);
};

} // namespace solvane
