#pragma once

#include "Foundation/Result.h"
#include "Preferences/BindingSlot.h"
#include "Preferences/DecodingError.h"
#include "Preferences/GestureBindings.h"
#include "Shortcuts/ShortcutAction.h"

#include <QJsonObject>
#include <optional>

namespace solvane {

// The bindings of the three shortcut actions and of the Control gestures.
// JSON: "instantRewrite", "popupPrompt", "screenshotPopup" (required) and
// "gestures" (optional). A value without "gestures" comes from an older
// version that knew only the double tap: it is rebuilt from the Boolean
// "doubleTapControlEnabled".
struct ShortcutBindings
{
    BindingSlot instantRewrite;
    BindingSlot popupPrompt;
    BindingSlot screenshotPopup;
    GestureBindings gestures;

    // Every slot on its default combination; the default gestures.
    static ShortcutBindings defaultValue() { return {}; }

    bool operator==(const ShortcutBindings &) const = default;

    // Whether a double tap of Control starts a quick rewrite.
    bool doubleTapControlEnabled() const { return gestures.quickRewrite; }
    void setDoubleTapControlEnabled(bool enabled) { gestures.quickRewrite = enabled; }

    // The field of the same name.
    BindingSlot slot(ShortcutAction action) const;
    // The recorded combination of a custom slot, the action's default
    // combination for useDefault, nothing for a disabled slot.
    std::optional<KeyCombo> combo(ShortcutAction action) const;

    QJsonObject toJson() const;
    static Result<ShortcutBindings, DecodingError> fromJson(const QJsonValue &json);
};

} // namespace solvane
