#pragma once

#include "Foundation/Result.h"
#include "Preferences/DecodingError.h"
#include "Shortcuts/KeyCombo.h"

#include <QJsonObject>
#include <optional>

namespace solvane {

// How one shortcut action is bound: the action's built-in combination, one
// the user recorded, or nothing.
// JSON: {"kind": "useDefault" | "custom" | "disabled"}, plus "combo" (a key
// combination, required) for a custom binding only.
class BindingSlot
{
public:
    enum class Kind { useDefault, custom, disabled };

    BindingSlot() = default;
    static BindingSlot useDefault() { return BindingSlot(Kind::useDefault, std::nullopt); }
    static BindingSlot custom(KeyCombo combo) { return BindingSlot(Kind::custom, combo); }
    static BindingSlot disabled() { return BindingSlot(Kind::disabled, std::nullopt); }

    Kind kind() const { return m_kind; }
    // The recorded combination of a custom binding.
    std::optional<KeyCombo> customCombo() const { return m_combo; }

    bool operator==(const BindingSlot &) const = default;

    QJsonObject toJson() const;
    static Result<BindingSlot, DecodingError> fromJson(const QJsonValue &json);

    static QString rawValue(Kind kind);

private:
    BindingSlot(Kind kind, std::optional<KeyCombo> combo)
        : m_kind(kind)
        , m_combo(combo)
    {
    }

    Kind m_kind = Kind::useDefault;
    std::optional<KeyCombo> m_combo;
};

} // namespace solvane
