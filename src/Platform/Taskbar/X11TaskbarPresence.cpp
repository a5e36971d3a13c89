/*
 * Sends an EWMH _NET_WM_STATE client message to the root window over the object's own
 * XcbConnection. The message adds or removes the skip-taskbar and skip-pager states together, so
 * the window manager changes them without the window being re-mapped.
 */
#include "Platform/Taskbar/X11TaskbarPresence.h"

#include "Platform/X11/XcbConnection.h"

#include <QWindow>
#include <cstring>

namespace solvane {

X11TaskbarPresence::X11TaskbarPresence()
    : m_x(std::make_unique<XcbConnection>())
{
}

X11TaskbarPresence::~X11TaskbarPresence() = default;

void X11TaskbarPresence::setShownInTaskbar(QWindow *window, bool shown)
{
    // A window without a native handle has no X window yet, so nothing is sent.
    if (!window || !m_x->isValid() || !window->handle())
        return;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = m_x->atom("_NET_WM_STATE");
    event.data.data32[0] = shown ? 0 : 1; // remove : add
    event.data.data32[1] = m_x->atom("_NET_WM_STATE_SKIP_TASKBAR");
    event.data.data32[2] = m_x->atom("_NET_WM_STATE_SKIP_PAGER");
    event.data.data32[3] = 1; // from an application
    // The message goes to the root window with both substructure masks, which lets the window
    // manager selecting them there receive it. The flush sends it right away.
    xcb_send_event(m_x->connection(), false, m_x->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    m_x->flush();
}

} // namespace solvane
