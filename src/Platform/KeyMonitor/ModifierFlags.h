#pragma once

#include <cstdint>

namespace solvane {

// Modifier state of a key event as a bit set. Only shift, control, option,
// command and function take part in gestures (`relevant`); the lock and
// keypad bits exist so callers can see that they are ignored.
using ModifierFlags = uint64_t;

namespace ModifierFlag {
inline constexpr ModifierFlags capsLock = 0x10000;
inline constexpr ModifierFlags shift = 0x20000;
inline constexpr ModifierFlags control = 0x40000;
inline constexpr ModifierFlags option = 0x80000;
inline constexpr ModifierFlags command = 0x100000;
inline constexpr ModifierFlags numericPad = 0x200000;
inline constexpr ModifierFlags help = 0x400000;
inline constexpr ModifierFlags function = 0x800000;

// shift | control | option | command | function
inline constexpr ModifierFlags relevant = 0x9E0000;
} // namespace ModifierFlag

} // namespace solvane
