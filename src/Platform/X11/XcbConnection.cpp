/*
 * Keeps an xcb connection usable after the server drops it. connect() opens one and makes a hidden
 * input-only window that selects property changes. connection() swaps in a fresh one whenever the
 * current one reports an error, keeping the old one in m_lost until destruction. The event thread
 * waits on whichever connection is current and runs `reopened` after a swap. stop() wakes it with
 * a client message of the wake atom sent to the hidden window. Atom ids and names are cached both
 * ways under m_atomMutex.
 */
#include "Platform/X11/XcbConnection.h"

#include "Platform/X11/OwnDisplay.h"

#include <cstdlib>
#include <cstring>

namespace solvane {

XcbConnection::XcbConnection()
{
    // Before xcb_connect, so a write to a closed socket fails instead of raising SIGPIPE.
    ownDisplay::keepBrokenPipesFromEndingTheProcess();
    connect();
    // On failure no wake atom is interned and isValid() stays false.
    if (m_connection)
        m_wakeAtom = atom("_SOLVANE_WAKE");
}

bool XcbConnection::connect() const
{
    int screenNumber = 0;
    // screenNumber comes from the display name: ":0.1" gives 1, and the loop below steps past one
    // screen.
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect may hand back a connection in an error state; it is disconnected before
    // returning false.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    m_resourceMask = setup->resource_id_mask;
    auto it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    // A 1×1 input-only window at -10,-10, selecting only property-change events.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, m_root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_flush(connection);
    m_window = window;
    // Stored last: a thread that loads the new m_connection finds root, mask and window already
    // set.
    m_connection = connection;
    return true;
}

xcb_connection_t *XcbConnection::connection() const
{
    reopenIfLost();
    return m_connection;
}

bool XcbConnection::reopenIfLost() const
{
    xcb_connection_t *current = m_connection;
    // Lock-free fast path for the usual case of a healthy connection.
    if (!current || !xcb_connection_has_error(current))
        return true;
    std::lock_guard lock(m_reopenMutex);
    // Checked again under the lock so two threads that saw the same lost connection open only one
    // new one.
    if (m_connection != current)
        return true; // another thread opened one meanwhile
    if (!connect())
        return false;
    // Kept, not disconnected: another thread may still be inside a call on it.
    m_lost.push_back(current);
    return true;
}

XcbConnection::~XcbConnection()
{
    if (!m_connection)
        return;
    stop();
    xcb_destroy_window(m_connection, m_window);
    xcb_disconnect(m_connection);
    // Lost connections get no destroy request; their windows went with them.
    for (xcb_connection_t *lost : m_lost)
        xcb_disconnect(lost);
}

void XcbConnection::stop()
{
    if (m_connection && m_thread.joinable()) {
        // Set before the wake, so the thread checks it right after waking.
        m_stopping = true;
        // Wake the event thread with a message to our own window.
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_wakeAtom;
        // An empty event mask makes the server deliver it to the window's creator, which is this
        // connection.
        xcb_send_event(m_connection, false, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
        m_thread.join();
    }
}

xcb_atom_t XcbConnection::atom(const QByteArray &name)
{
    {
        std::lock_guard lock(m_atomMutex);
        // A hit skips the round trip; the lock is not held across the request, so two threads may
        // intern one name, getting the same atom.
        auto it = m_atoms.find(name);
        if (it != m_atoms.end())
            return *it;
    }
    xcb_connection_t *c = connection();
    auto cookie = xcb_intern_atom(c, false, uint16_t(name.size()), name.constData());
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    // NONE when no reply came, and that result is cached like any other.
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
    xcb_connection_t *c = connection();
    auto cookie = xcb_get_atom_name(c, atom);
    xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(c, cookie, nullptr);
    // No reply gives an empty string and caches nothing.
    if (!reply)
        return {};
    const QByteArray name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    std::lock_guard lock(m_atomMutex);
    m_names.insert(atom, QString::fromLatin1(name));
    m_atoms.insert(name, atom);
    return QString::fromLatin1(name);
}

void XcbConnection::start(EventHandler handler, std::function<void()> reopened)
{
    m_thread = std::thread([this, handler = std::move(handler), reopened = std::move(reopened)] {
        while (!m_stopping) {
            // Loaded each round, so after a swap the loop waits on the new connection.
            xcb_connection_t *c = m_connection;
            xcb_generic_event_t *event = xcb_wait_for_event(c);
            if (!event) {
                // Closed by the server: go on with another, unless none can
                // be had (the server is gone).
                if (m_stopping || !reopenIfLost() || m_connection == c)
                    return;
                if (reopened && !m_stopping)
                    reopened();
                continue;
            }
            // The top bit marks an event sent by a client, as the wake message is; it is masked
            // off before comparing.
            const bool wake = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE
                              && reinterpret_cast<xcb_client_message_event_t *>(event)->type == m_wakeAtom;
            // Neither the wake message nor anything read after stop() reaches the handler.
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
    xcb_connection_t *c = connection();
    // The length counts four-byte units; deleteAfter has the server delete the property once read
    // whole.
    auto cookie = xcb_get_property(c, deleteAfter, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 16u * 1024 * 1024);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    // No reply leaves type NONE, format 0 and no data.
    if (!reply)
        return result;
    result.type = reply->type;
    result.format = reply->format;
    result.data = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return result;
}

} // namespace solvane
