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

} // namespace solvane
