#pragma once

#include <cstdint>

namespace solvane {

// Modifier keys of a global hot key, by their role on the desktop.
namespace HotKeyModifier {
inline constexpr uint32_t shift = 1;
inline constexpr uint32_t control = 2;
inline constexpr uint32_t alt = 4;
inline constexpr uint32_t super = 8;
} // namespace HotKeyModifier

// One global hot key: an X keysym and HotKeyModifier bits.
struct HotKey
{
    uint32_t keysym = 0;
    uint32_t modifiers = 0;
    bool operator==(const HotKey &) const = default;
};

// Status values of a refused grab besides the X error codes.
namespace HotKeyStatus {
inline constexpr int badAccess = 10;     // X: another client holds the combination
inline constexpr int noDisplay = -1;     // the display cannot be reached
inline constexpr int keyNotOnKeyboard = -2; // the keyboard has no key for the keysym
} // namespace HotKeyStatus

} // namespace solvane
