#pragma once

#include "Foundation/ModifierFlags.h"

#include <cstdint>

namespace solvane {

// One global hot key: an X keysym and the modifiers held with it.
struct HotKey
{
    uint32_t keysym = 0;
    ModifierFlags modifiers = 0;
    bool operator==(const HotKey &) const = default;
};

// Status values of a refused grab besides the X error codes.
namespace HotKeyStatus {
inline constexpr int badAccess = 10;     // X: another client holds the combination
inline constexpr int noDisplay = -1;     // the display cannot be reached
inline constexpr int keyNotOnKeyboard = -2; // the keyboard has no key for the keysym
} // namespace HotKeyStatus

} // namespace solvane
