#pragma once

#include "Foundation/Result.h"

#include <QJsonObject>
#include <QString>
#include <cstdint>

namespace solvane {

// One key combination: a layout-independent virtual key code (0 is the A key
// of the ANSI layout) and the modifier keys held with it. Stored as
// {"keyCode": integer, "modifiers": raw bits}.
struct KeyCombo
{
    struct Modifiers
    {
        static constexpr uint32_t command = 1;
        static constexpr uint32_t option = 2;
        static constexpr uint32_t control = 4;
        static constexpr uint32_t shift = 8;

        uint32_t rawValue = 0;

        constexpr Modifiers() = default;
        constexpr explicit Modifiers(uint32_t raw) : rawValue(raw) {}

        constexpr bool contains(uint32_t member) const { return (rawValue & member) == member; }
        constexpr void insert(uint32_t member) { rawValue |= member; }
        constexpr void remove(uint32_t member) { rawValue &= ~member; }
        constexpr Modifiers unite(Modifiers other) const { return Modifiers(rawValue | other.rawValue); }
        constexpr Modifiers intersect(Modifiers other) const { return Modifiers(rawValue & other.rawValue); }
        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr bool operator==(const Modifiers &) const = default;
    };

    int64_t keyCode = 0;
    Modifiers modifiers;

    constexpr bool operator==(const KeyCombo &) const = default;

    // The keys as the user presses them, joined with "+": Ctrl, Alt, Shift and
    // Super in that order, then the key name ("Ctrl+Alt+Super+R").
    QString displayString() const;

    QJsonObject toJson() const;
    // Fails when a key is missing, "keyCode" is not an integer or "modifiers"
    // is not an integer in 0…4294967295.
    static Result<KeyCombo, QString> fromJson(const QJsonValue &json);

    // The capital letter of the 26 ANSI letter keys, "#" and the code otherwise.
    static QString keyName(int64_t keyCode);
};

} // namespace solvane
