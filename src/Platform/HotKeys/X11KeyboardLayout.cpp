#include "Platform/HotKeys/X11KeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace solvane {

struct X11KeyboardLayout::Impl
{
    Display *display = nullptr;
};

X11KeyboardLayout::X11KeyboardLayout()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->display = XOpenDisplay(nullptr);
}

X11KeyboardLayout::~X11KeyboardLayout()
{
    if (m_impl->display)
        XCloseDisplay(m_impl->display);
}

bool X11KeyboardLayout::isValid() const
{
    return m_impl->display != nullptr;
}

std::optional<uint32_t> X11KeyboardLayout::baseKeysym(uint32_t keycode) const
{
    if (!m_impl->display || keycode < 8 || keycode > 255)
        return std::nullopt;
    const KeySym sym = XkbKeycodeToKeysym(m_impl->display, KeyCode(keycode), 0, 0);
    if (sym == NoSymbol)
        return std::nullopt;
    return uint32_t(sym);
}

} // namespace solvane
