#include "Platform/X11/XcbConnection.h"

#include <cstdlib>
#include <cstring>

namespace solvane {

XcbConnection::XcbConnection()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    m_resourceMask = setup->resource_id_mask;
    auto it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    m_window = xcb_generate_id(connection);
    const uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, m_root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    m_wakeAtom = atom("_SOLVANE_WAKE");
    xcb_flush(connection);
}

XcbConnection::~XcbConnection()
{
    if (!m_connection)
        return;
    stop();
    xcb_destroy_window(m_connection, m_window);
    xcb_disconnect(m_connection);
}

void XcbConnection::stop()
{
    if (m_connection && m_thread.joinable()) {
        m_stopping = true;
        // Wake the event thread with a message to our own window.
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_wakeAtom;
        xcb_send_event(m_connection, false, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
        m_thread.join();
    }
}

xcb_atom_t XcbConnection::atom(const QByteArray &name)
{
    {
        std::lock_guard lock(m_atomMutex);
        auto it = m_atoms.find(name);
        if (it != m_atoms.end())
            return *it;
    }
    auto cookie = xcb_intern_atom(m_connection, false, uint16_t(name.size()), name.constData());
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
    xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    std::lock_guard lock(m_atomMutex);
    m_atoms.insert(name, result);
    m_names.insert(result, QString::fromLatin1(name));
    return result;
}

QString XcbConnection::atomName(xcb_atom_t atom)
{
    {
        std::lock_guard lock(m_atomMutex);
        auto it = m_names.find(atom);
        if (it != m_names.end())
            return *it;
    }
    auto cookie = xcb_get_atom_name(m_connection, atom);
    xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(m_connection, cookie, nullptr);
    if (!reply)
        return {};
    const QByteArray name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    std::lock_guard lock(m_atomMutex);
    m_names.insert(atom, QString::fromLatin1(name));
    m_atoms.insert(name, atom);
    return QString::fromLatin1(name);
}

void XcbConnection::start(EventHandler handler)
{
    m_thread = std::thread([this, handler = std::move(handler)] {
        while (!m_stopping) {
            xcb_generic_event_t *event = xcb_wait_for_event(m_connection);
            if (!event)
                return; // connection broken
            const bool wake = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE
                              && reinterpret_cast<xcb_client_message_event_t *>(event)->type == m_wakeAtom;
            if (!wake && !m_stopping)
                handler(event);
            std::free(event);
        }
    });
}

XcbConnection::Property XcbConnection::property(xcb_window_t window, xcb_atom_t property, bool deleteAfter)
{
    Property result;
    // Up to 64 MiB in one read.
    auto cookie = xcb_get_property(m_connection, deleteAfter, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 16u * 1024 * 1024);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
    if (!reply)
        return result;
    result.type = reply->type;
    result.format = reply->format;
    result.data = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return result;
}

} // namespace solvane
