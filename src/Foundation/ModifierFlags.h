#pragma once

#include <cstdint>

namespace solvane {

// Modifier keys by their role on the desktop, as a bit set. The key monitor,
// the hot-key grabber and the chords we type all use this one form; settings
// stored on disk keep their own bits and are converted where they are read.
using ModifierFlags = uint32_t;

namespace ModifierFlag {
inline constexpr ModifierFlags shift = 1u << 0;
inline constexpr ModifierFlags control = 1u << 1;
inline constexpr ModifierFlags alt = 1u << 2;
inline constexpr ModifierFlags super = 1u << 3;
inline constexpr ModifierFlags function = 1u << 4;
// Lock state never takes part in a gesture; it exists so callers can see
// that it is ignored.
inline constexpr ModifierFlags capsLock = 1u << 5;

// The modifiers that take part in gestures and shortcuts.
inline constexpr ModifierFlags relevant = shift | control | alt | super | function;
} // namespace ModifierFlag

} // namespace solvane
