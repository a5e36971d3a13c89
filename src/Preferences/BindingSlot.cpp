/*
 * Converts a binding to and from its JSON object, using rawValue for the kind string in both
 * directions so the two stay in step.
 */
#include "Preferences/BindingSlot.h"

#include "Preferences/JsonFields.h"

namespace solvane {

QString BindingSlot::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::useDefault:
        return QStringLiteral("useDefault");
    case Kind::custom:
        return QStringLiteral("custom");
    case Kind::disabled:
        return QStringLiteral("disabled");
    }
    // Reached only for a value outside the three enumerators, and gives an empty string.
    return {};
}

QJsonObject BindingSlot::toJson() const
{
    QJsonObject object{{QStringLiteral("kind"), rawValue(m_kind)}};
    if (m_kind == Kind::custom && m_combo)
        object.insert(QStringLiteral("combo"), m_combo->toJson());
    return object;
}

Result<BindingSlot, DecodingError> BindingSlot::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return DecodingError{QStringLiteral("binding is not an object")};
    const QJsonObject object = json.toObject();
    const auto kind = JsonFields::requiredString(object, QStringLiteral("kind"));
    if (!kind)
        return kind.error();
    // A default or disabled binding ignores any combo present in the record.
    if (*kind == rawValue(Kind::useDefault))
        return useDefault();
    if (*kind == rawValue(Kind::disabled))
        return disabled();
    if (*kind != rawValue(Kind::custom))
        return DecodingError{QStringLiteral("unknown binding kind \"%1\"").arg(*kind)};
    // A null combo counts as missing, because isAbsent treats null and missing alike.
    if (JsonFields::isAbsent(object, QStringLiteral("combo")))
        return DecodingError{QStringLiteral("missing \"combo\"")};
    const auto combo = KeyCombo::fromJson(object.value(QStringLiteral("combo")));
    if (!combo)
        return DecodingError{combo.error()};
    return custom(*combo);
}

} // namespace solvane
