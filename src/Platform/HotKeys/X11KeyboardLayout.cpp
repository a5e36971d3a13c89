/*
 * Answers baseKeysym on a display connection opened at construction. isValid() tells whether that
 * open succeeded, and a connection the server has closed is replaced during the next query.
 */
#include "Platform/HotKeys/X11KeyboardLayout.h"

#include "Platform/X11/OwnDisplay.h"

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
    m_impl->display = ownDisplay::open();
}

X11KeyboardLayout::~X11KeyboardLayout()
{
    ownDisplay::close(m_impl->display);
}

bool X11KeyboardLayout::isValid() const
{
    return m_impl->display != nullptr;
}

std::optional<uint32_t> X11KeyboardLayout::baseKeysym(uint32_t keycode) const
{
    // X keycodes range from 8 to 255, so anything else gives nothing without a request.
    if (!m_impl->display || keycode < 8 || keycode > 255)
        return std::nullopt;
    // Group 0, level 0, which is the symbol the key types with no modifier held.
    KeySym sym = XkbKeycodeToKeysym(m_impl->display, KeyCode(keycode), 0, 0);
    // The server closed the connection (another client killed it): asked
    // again on another.
    if (ownDisplay::lost(m_impl->display)) {
        ownDisplay::close(m_impl->display);
        // If reopening fails, the display stays null: this call and later ones give nothing, and
        // isValid() turns false.
        m_impl->display = ownDisplay::open();
        if (!m_impl->display)
            return std::nullopt;
        sym = XkbKeycodeToKeysym(m_impl->display, KeyCode(keycode), 0, 0);
    }
    if (sym == NoSymbol)
        return std::nullopt;
    return uint32_t(sym);
}

} // namespace solvane
