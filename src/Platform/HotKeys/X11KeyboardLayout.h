#pragma once

#include "Platform/HotKeys/KeyboardLayout.h"

#include <memory>

namespace solvane {

// The layout of the X display in $DISPLAY, through a connection of its own.
class X11KeyboardLayout final : public KeyboardLayout
{
public:
    X11KeyboardLayout();
    ~X11KeyboardLayout() override;

    bool isValid() const;
    std::optional<uint32_t> baseKeysym(uint32_t keycode) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace solvane
