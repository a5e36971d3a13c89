/*
 * Maps the stored gesture settings onto the watcher's modifier flags and gesture kinds, and reads
 * and writes them as a JSON object whose four fields are all required.
 */
#include "Preferences/GestureBindings.h"

#include "Preferences/JsonFields.h"

namespace solvane {

ModifierFlags GestureBindings::watcherModifiers() const
{
    // Each of the five known bits maps to one watcher flag; any other bits in rawValue are dropped
    // here.
    ModifierFlags flags = 0;
    if (modifiers.contains(GestureModifiers::control))
        flags |= ModifierFlag::control;
    if (modifiers.contains(GestureModifiers::option))
        flags |= ModifierFlag::alt;
    if (modifiers.contains(GestureModifiers::command))
        flags |= ModifierFlag::super;
    if (modifiers.contains(GestureModifiers::shift))
        flags |= ModifierFlag::shift;
    if (modifiers.contains(GestureModifiers::fn))
        flags |= ModifierFlag::function;
    return flags;
}

GestureKinds GestureBindings::enabledKinds() const
{
    GestureKinds kinds;
    if (quickRewrite)
        kinds.insert(GestureKind::quickRewrite);
    if (audio)
        kinds.insert(GestureKind::audio);
    if (text)
        kinds.insert(GestureKind::text);
    return kinds;
}

QJsonObject GestureBindings::toJson() const
{
    // The raw integer is written whole, so unknown bits survive a round trip.
    return QJsonObject{
        {QStringLiteral("modifiers"), qint64(modifiers.rawValue)},
        {QStringLiteral("quickRewrite"), quickRewrite},
        {QStringLiteral("audio"), audio},
        {QStringLiteral("text"), text},
    };
}

Result<GestureBindings, DecodingError> GestureBindings::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return DecodingError{QStringLiteral("gesture bindings are not an object")};
    const QJsonObject object = json.toObject();
    // Fields are checked in this order, and the first failure is the one reported.
    const auto modifiers = JsonFields::requiredInteger(object, QStringLiteral("modifiers"));
    if (!modifiers)
        return modifiers.error();
    const auto quickRewrite = JsonFields::requiredBool(object, QStringLiteral("quickRewrite"));
    if (!quickRewrite)
        return quickRewrite.error();
    const auto audio = JsonFields::requiredBool(object, QStringLiteral("audio"));
    if (!audio)
        return audio.error();
    const auto text = JsonFields::requiredBool(object, QStringLiteral("text"));
    if (!text)
        return text.error();
    // The decoded integer is kept as it is, with no check that it holds only known bits, or any
    // bit at all.
    return GestureBindings{GestureModifiers(*modifiers), *quickRewrite, *audio, *text};
}

} // namespace solvane
