#pragma once

#include <cstdint>
#include <optional>

namespace solvane {

// The X keysym of a stored virtual key code (the layout-independent code of
// the ANSI keyboard that key combinations keep: 0 is A, 15 is R), including
// the extra keys of ISO and Japanese keyboards. Codes that name no key, the
// modifier keys and anything outside 0–127 give nothing. Whether the keyboard
// has the keysym is the grabber's question.
std::optional<uint32_t> keysymForKeyCode(int64_t keyCode);

// The reverse: the stored code of the key that types `keysym` without Shift
// (letters in either case). Keysyms of no stored key, among them the
// modifier keys, give nothing.
std::optional<int64_t> keyCodeForKeysym(uint32_t keysym);

// The keysym of a Qt key (Qt::Key) as pressed without Shift: letters in
// lower case, other printable Latin-1 keys as they are, and the named keys
// (Escape, Tab, arrows, F1–F20…). Nothing for keys it does not know.
std::optional<uint32_t> keysymForQtKey(int qtKey);

} // namespace solvane
