#pragma once

#include <cstdint>
#include <optional>

namespace solvane {

// The keyboard's current layout, as far as shortcuts need it.
class KeyboardLayout
{
public:
    virtual ~KeyboardLayout() = default;
    // The keysym the key with this X keycode types without any modifier, in
    // the first group; nothing when there is none or the display is gone.
    virtual std::optional<uint32_t> baseKeysym(uint32_t keycode) const = 0;
};

} // namespace solvane
