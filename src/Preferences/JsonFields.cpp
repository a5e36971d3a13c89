/*
 * Strict field readers for settings records. Each checks absence first with isAbsent, then the
 * JSON type, and returns either the value or a DecodingError whose message names the key.
 */
#include "Preferences/JsonFields.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QVariant>
#include <cmath>
#include <limits>

namespace solvane::JsonFields {

namespace {

// Messages read like: missing "combo", or "text" is not a Boolean.
DecodingError missing(const QString &key)
{
    return {QStringLiteral("missing \"%1\"").arg(key)};
}

DecodingError wrongType(const QString &key, const char *expected)
{
    return {QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected))};
}

// A JSON number that is a whole number fitting a signed 64-bit integer.
std::optional<int64_t> integerValue(const QJsonValue &value)
{
    // Qt reports every JSON number as a double, whole or not, so this only rejects values of other
    // types.
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    // A number Qt holds as a 64-bit integer comes back exactly through the variant, with no
    // rounding through double.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double d = value.toDouble();
    // Infinities, NaN and fractions fail: 3.5 is rejected, while 4.0 gives 4.
    if (!std::isfinite(d) || std::trunc(d) != d)
        return std::nullopt;
    // 2^63 itself does not fit.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    // The range check above makes this conversion exact and defined.
    return int64_t(d);
}

} // namespace

bool isAbsent(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // An explicit null is treated as no value at all.
    return value.isUndefined() || value.isNull();
}

Result<bool, DecodingError> requiredBool(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return missing(key);
    const QJsonValue value = object.value(key);
    // A number or a string such as 1 or "true" is not accepted as a Boolean.
    if (!value.isBool())
        return wrongType(key, "a Boolean");
    return value.toBool();
}

Result<std::optional<bool>, DecodingError> optionalBool(const QJsonObject &object, const QString &key)
{
    // Absence is a success that carries nothing; only a present value of the wrong type fails.
    if (isAbsent(object, key))
        return std::optional<bool>();
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return wrongType(key, "a Boolean");
    return std::optional<bool>(value.toBool());
}

Result<int64_t, DecodingError> requiredInteger(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return missing(key);
    const auto integer = integerValue(object.value(key));
    // A number that is fractional or out of range is reported as not an integer.
    if (!integer)
        return wrongType(key, "an integer");
    return *integer;
}

Result<QString, DecodingError> requiredString(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return missing(key);
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return wrongType(key, "a string");
    return value.toString();
}

Result<std::optional<QString>, DecodingError> optionalString(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return std::optional<QString>();
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return wrongType(key, "a string");
    return std::optional<QString>(value.toString());
}

Result<std::optional<QStringList>, DecodingError> optionalStringArray(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return std::optional<QStringList>();
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return wrongType(key, "an array");
    QStringList strings;
    // One non-string element fails the whole array; an empty array gives an empty list, not
    // nothing.
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return wrongType(key, "an array of strings");
        strings.append(element.toString());
    }
    return std::optional<QStringList>(strings);
}

Result<QJsonObject, DecodingError> requiredObject(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return missing(key);
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return wrongType(key, "an object");
    return value.toObject();
}

} // namespace solvane::JsonFields
