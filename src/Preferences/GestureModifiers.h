#pragma once

#include <cstdint>

namespace solvane {

// The modifier keys a Control-key gesture is made with. Stored as the raw
// integer alone; bits outside the five members are kept as they are.
struct GestureModifiers
{
    static constexpr int64_t control = 1;
    static constexpr int64_t option = 2;
    static constexpr int64_t command = 4;
    static constexpr int64_t shift = 8;
    static constexpr int64_t fn = 16;

    int64_t rawValue = 0;

    constexpr GestureModifiers() = default;
    constexpr explicit GestureModifiers(int64_t raw) : rawValue(raw) {}

    constexpr bool contains(int64_t member) const { return (rawValue & member) == member; }
    constexpr void insert(int64_t member) { rawValue |= member; }
    constexpr void remove(int64_t member) { rawValue &= ~member; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool operator==(const GestureModifiers &) const = default;
};

} // namespace solvane
