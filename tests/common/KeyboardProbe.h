#pragma once

#include "TestSupport.h"

#include <QTest>
#include <xcb/xcb.h>

namespace solvane::test {

// Another client's view of the keyboard: its own grab is refused while
// someone holds the keyboard. (Its grab lasts one round trip.)
class KeyboardProbe
{
public:
    KeyboardProbe()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_c))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~KeyboardProbe() { xcb_disconnect(m_c); }

    bool isValid() const { return m_root != XCB_NONE; }

    bool grabbed()
    {
        xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(
            m_c, xcb_grab_keyboard(m_c, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const uint8_t status = reply ? reply->status : uint8_t(XCB_GRAB_STATUS_INVALID_TIME);
        std::free(reply);
        if (status == XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
            std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        }
        return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN;
    }

    // The keyboard is free within `withinMs` and still free a moment later
    // (a grab that goes out late lands after the first look).
    bool settlesFree(int withinMs = 1000)
    {
        if (!test::waitUntil([&] { return !grabbed(); }, withinMs))
            return false;
        QTest::qWait(100);
        return !grabbed();
    }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root = XCB_NONE;
};

} // namespace solvane::test
