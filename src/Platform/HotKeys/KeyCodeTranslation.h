#pragma once

#include <cstdint>
#include <optional>

namespace solvane {

// The X keysym of a stored virtual key code (the layout-independent code of
// the ANSI keyboard that key combinations keep: 0 is A, 15 is R). Codes the
// table does not know, negative ones included, give nothing.
std::optional<uint32_t> keysymForKeyCode(int64_t keyCode);

} // namespace solvane
