#pragma once

#include "Foundation/Result.h"
#include "Preferences/DecodingError.h"
#include "Preferences/GestureModifiers.h"
#include "Foundation/ModifierFlags.h"
#include "Shortcuts/GestureKind.h"

#include <QJsonObject>

namespace solvane {

// Which Control-key gestures start which feature.
// JSON: {"modifiers": integer, "quickRewrite", "audio", "text": Booleans}, all required.
struct GestureBindings
{
    GestureModifiers modifiers{GestureModifiers::control};
    bool quickRewrite = true;
    bool audio = true;
    bool text = true;

    // Control; every gesture on.
    static GestureBindings defaultValue() { return {}; }

    bool operator==(const GestureBindings &) const = default;

    // The modifiers as the gesture watcher takes them.
    ModifierFlags watcherModifiers() const;
    // The kinds whose switch is on.
    GestureKinds enabledKinds() const;

    QJsonObject toJson() const;
    static Result<GestureBindings, DecodingError> fromJson(const QJsonValue &json);
};

} // namespace solvane
