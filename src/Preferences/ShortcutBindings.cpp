/*
 * Maps each action to its slot, resolves a slot into a concrete key combination, and reads and
 * writes the bindings as JSON. Reading is strict: a missing or undecodable slot, or a bad
 * "gestures" value, fails the whole record, and `Preferences` then replaces it with the defaults.
 * A value without "gestures" is rebuilt from the older double-tap Boolean.
 */
#include "Preferences/ShortcutBindings.h"

#include "Preferences/JsonFields.h"

namespace solvane {

BindingSlot ShortcutBindings::slot(ShortcutAction action) const
{
    switch (action) {
    case ShortcutAction::instantRewrite:
        return instantRewrite;
    case ShortcutAction::popupPrompt:
        return popupPrompt;
    case ShortcutAction::screenshotPopup:
        return screenshotPopup;
    }
    // Reached only for a value outside the three enumerators; it gives a default-constructed slot.
    return {};
}

std::optional<KeyCombo> ShortcutBindings::combo(ShortcutAction action) const
{
    const BindingSlot binding = slot(action);
    switch (binding.kind()) {
    case BindingSlot::Kind::custom:
        return binding.customCombo();
    case BindingSlot::Kind::useDefault:
        return ShortcutActions::defaultCombo(action);
    case BindingSlot::Kind::disabled:
        return std::nullopt;
    }
    return std::nullopt;
}

QJsonObject ShortcutBindings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("instantRewrite"), instantRewrite.toJson()},
        {QStringLiteral("popupPrompt"), popupPrompt.toJson()},
        {QStringLiteral("screenshotPopup"), screenshotPopup.toJson()},
        {QStringLiteral("gestures"), gestures.toJson()},
    };
}

Result<ShortcutBindings, DecodingError> ShortcutBindings::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return DecodingError{QStringLiteral("shortcut bindings are not an object")};
    const QJsonObject object = json.toObject();

    ShortcutBindings bindings;
    struct SlotField
    {
        const char *key;
        BindingSlot ShortcutBindings::*field;
    };
    // Member pointers let one loop check all three slots. Their order decides which error is
    // reported first.
    static constexpr SlotField slotFields[] = {
        {"instantRewrite", &ShortcutBindings::instantRewrite},
        {"popupPrompt", &ShortcutBindings::popupPrompt},
        {"screenshotPopup", &ShortcutBindings::screenshotPopup},
    };
    for (const SlotField &slotField : slotFields) {
        const QString key = QLatin1String(slotField.key);
        // Each error names its key, such as "missing \"popupPrompt\"", so the message says which
        // slot failed.
        if (JsonFields::isAbsent(object, key))
            return DecodingError{QStringLiteral("missing \"%1\"").arg(key)};
        const auto decoded = BindingSlot::fromJson(object.value(key));
        if (!decoded)
            return DecodingError{key + QStringLiteral(": ") + decoded.error().message};
        bindings.*slotField.field = *decoded;
    }

    // When "gestures" is present, "doubleTapControlEnabled" is ignored entirely.
    if (!JsonFields::isAbsent(object, QStringLiteral("gestures"))) {
        const auto gestures = GestureBindings::fromJson(object.value(QStringLiteral("gestures")));
        if (!gestures)
            return DecodingError{QStringLiteral("gestures: ") + gestures.error().message};
        bindings.gestures = *gestures;
        return bindings;
    }

    // The only key whose bad value does not fail the record: anything but a
    // Boolean counts as the old default, on.
    const auto legacy = JsonFields::optionalBool(object, QStringLiteral("doubleTapControlEnabled"));
    // Trace: false gives false, an absent key gives true, and a string such as "yes" is an error
    // that also gives true.
    const bool doubleTap = legacy ? legacy->value_or(true) : true;
    // Only the double tap comes from the old value; the control modifier and the remaining two
    // true values are fixed.
    bindings.gestures = GestureBindings{GestureModifiers(GestureModifiers::control), doubleTap, true, true};
    return bindings;
}

} // namespace solvane
