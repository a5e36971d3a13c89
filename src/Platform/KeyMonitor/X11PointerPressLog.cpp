#include "Platform/KeyMonitor/X11PointerPressLog.h"

#include "Platform/X11/XcbConnection.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace solvane {

namespace {
// The left button (the primary one, also for left-handed users: the server
// maps buttons before raw events report them).
constexpr uint32_t kPrimaryButton = 1;
// Windows whose last press is kept; beyond it the log starts afresh.
constexpr int kMaxWindows = 256;
// A window that becomes active this soon after a press was activated by it.
constexpr quint32 kActivationWindowMs = 500;
}

X11PointerPressLog::X11PointerPressLog()
    : m_x(std::make_unique<XcbConnection>())
{
    if (!m_x->isValid())
        return;
    xcb_connection_t *c = m_x->connection();
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present)
        return;
    xcb_input_xi_query_version_reply_t *version =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    const bool xi2 = version && version->major_version >= 2;
    std::free(version);
    if (!xi2)
        return;
    m_xinputOpcode = ext->major_opcode;
    m_activeAtom = m_x->atom("_NET_ACTIVE_WINDOW");

    // The presses and the active window's changes; asked again on a
    // connection opened after the server closed the last one.
    const auto select = [this] {
        xcb_connection_t *connection = m_x->connection();
        struct
        {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask;
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        mask.head.mask_len = 1;
        mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
        xcb_input_xi_select_events(connection, m_x->root(), 1, &mask.head);
        const uint32_t rootEvents[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(connection, m_x->root(), XCB_CW_EVENT_MASK, rootEvents);
        readActiveWindow();
        xcb_flush(connection);
    };
    select();
    m_valid = true;
    m_x->start([this](xcb_generic_event_t *event) { handleEvent(event); }, select);
}

X11PointerPressLog::~X11PointerPressLog()
{
    // Stops the event thread before the members it uses go away.
    m_x.reset();
}

std::optional<quint32> X11PointerPressLog::lastPressIn(quint32 window) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_lastPress.constFind(window);
    if (it == m_lastPress.cend())
        return std::nullopt;
    return it.value();
}

void X11PointerPressLog::readActiveWindow()
{
    const auto property = m_x->property(m_x->root(), m_activeAtom);
    quint32 active = 0;
    if (property.format == 32 && property.data.size() >= 4)
        std::memcpy(&active, property.data.constData(), 4);
    std::lock_guard lock(m_mutex);
    m_active = active;
}

void X11PointerPressLog::handleEvent(void *rawEvent)
{
    auto *event = static_cast<xcb_generic_event_t *>(rawEvent);
    const int type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (notify->window != m_x->root() || notify->atom != m_activeAtom)
            return;
        readActiveWindow();
        // A click into an inactive window lands before the window manager
        // activates it: the press counts for the window it activated too.
        std::lock_guard lock(m_mutex);
        if (m_active != 0 && m_lastPressTime && notify->time - *m_lastPressTime < kActivationWindowMs)
            record(m_active, *m_lastPressTime);
        return;
    }
    if (type != XCB_GE_GENERIC)
        return;
    auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_xinputOpcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return;
    auto *press = reinterpret_cast<xcb_input_raw_button_press_event_t *>(event);
    if (press->detail != kPrimaryButton)
        return;
    std::lock_guard lock(m_mutex);
    m_lastPressTime = press->time;
    if (m_active != 0)
        record(m_active, press->time);
}

void X11PointerPressLog::record(quint32 window, quint32 time)
{
    if (m_lastPress.size() >= kMaxWindows && !m_lastPress.contains(window))
        m_lastPress.clear();
    m_lastPress.insert(window, time);
}

} // namespace solvane
