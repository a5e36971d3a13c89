#pragma once

#include "Foundation/Result.h"
#include "Preferences/DecodingError.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace solvane::JsonFields {

// Strict readers for the stored settings records. "Required" fails when the
// key is missing, null or of another type; "optional" gives nothing for a
// missing or null key and still fails on another type. Errors name the key.
Result<bool, DecodingError> requiredBool(const QJsonObject &object, const QString &key);
Result<std::optional<bool>, DecodingError> optionalBool(const QJsonObject &object, const QString &key);
Result<int64_t, DecodingError> requiredInteger(const QJsonObject &object, const QString &key);
Result<QString, DecodingError> requiredString(const QJsonObject &object, const QString &key);
Result<std::optional<QString>, DecodingError> optionalString(const QJsonObject &object, const QString &key);
Result<std::optional<QStringList>, DecodingError> optionalStringArray(const QJsonObject &object, const QString &key);
Result<QJsonObject, DecodingError> requiredObject(const QJsonObject &object, const QString &key);

// Missing or JSON null.
bool isAbsent(const QJsonObject &object, const QString &key);

} // namespace solvane::JsonFields
