#pragma once

#include <functional>

namespace solvane {

// Whether another client holds an active grab of the keyboard: password
// prompts, screen lockers and key-entry dialogs take one so that no other
// program sees what is typed (an open menu holds one too).
//
// Asks by trying a grab of our own on the root window, on a connection of
// its own. A grab that succeeds is released at once; it freezes the
// keyboard while held, so a key typed in that instant waits in the server
// and goes to the focused window afterwards instead of to us. Blocking (two
// round trips to the X server): call it on a worker. False without a display.
// `whileHeld` runs while our grab is held (tests type through it).
namespace X11KeyboardGrab {

bool heldByAnotherClient(const std::function<void()> &whileHeld = {});

} // namespace X11KeyboardGrab
} // namespace solvane
