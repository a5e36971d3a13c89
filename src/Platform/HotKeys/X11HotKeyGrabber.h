#pragma once

#include "Platform/HotKeys/HotKeyGrabber.h"

#include <memory>

namespace solvane {

// Hot keys as XGrabKey grabs on the root window, on a display connection of
// its own read on the main thread. Each combination is grabbed with every
// Num Lock / Caps Lock variant so it works whatever their state; a grab
// another client already holds comes back as BadAccess.
class X11HotKeyGrabber final : public HotKeyGrabber
{
public:
    X11HotKeyGrabber();
    ~X11HotKeyGrabber() override;

    Result<Unit, int> install(Pressed pressed) override;
    Result<Unit, int> grab(uint32_t id, HotKey key) override;
    void ungrab(uint32_t id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace solvane
