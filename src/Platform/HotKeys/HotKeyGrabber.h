#pragma once

#include "Foundation/Result.h"
#include "Platform/HotKeys/HotKey.h"

#include <functional>

namespace solvane {

// System-wide hot keys. Every grab carries an id chosen by the caller; a
// press of a grabbed combination reports its id on the main thread.
class HotKeyGrabber
{
public:
    using Pressed = std::function<void(uint32_t id)>;

    virtual ~HotKeyGrabber() = default;

    // Connects and starts delivering presses; failure gives a HotKeyStatus.
    virtual Result<Unit, int> install(Pressed pressed) = 0;
    // Grabs the combination in every Num Lock / Caps Lock state. Failure
    // gives the X error code (HotKeyStatus::badAccess when another client
    // holds it) or a HotKeyStatus; nothing stays grabbed then.
    virtual Result<Unit, int> grab(uint32_t id, HotKey key) = 0;
    virtual void ungrab(uint32_t id) = 0;
};

} // namespace solvane
