/*
 * Detects another client's active keyboard grab by trying a synchronous grab on the root window
 * over a fresh connection. If the grab succeeds, the callback runs, the grab is released and the
 * connection is closed. A failure to connect reports that no grab is held.
 */
#include "Platform/WindowCapture/X11KeyboardGrab.h"

#include "Platform/X11/OwnDisplay.h"

#include <cstdlib>

#include <xcb/xcb.h>

namespace solvane::X11KeyboardGrab {

bool heldByAnotherClient(const std::function<void()> &whileHeld)
{
    ownDisplay::keepBrokenPipesFromEndingTheProcess();
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    bool held = false;
    if (screen) {
        // Keyboard mode synchronous: events are queued, not delivered to us.
        xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, screen->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC), nullptr);
        // A missing reply is treated like an invalid-time status, so it counts as not held.
        const uint8_t status = reply ? reply->status : uint8_t(XCB_GRAB_STATUS_INVALID_TIME);
        std::free(reply);
        // A frozen status counts too, because the keyboard is then in another client's hands.
        held = status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN;
        if (status == XCB_GRAB_STATUS_SUCCESS) {
            if (whileHeld)
                whileHeld();
            // Releasing the grab thaws the keyboard: queued keys go on to the focused window.
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            // Waiting for this reply makes sure the server has handled the ungrab before the
            // connection closes.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
    }
    xcb_disconnect(c);
    return held;
}

} // namespace solvane::X11KeyboardGrab
