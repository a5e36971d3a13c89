#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

namespace solvane {

// A connection of our own to the X server with a thread that reads its
// events. xcb is thread-safe: requests may be made from any thread; the
// handler runs on the event thread and must not block for long.
//
// When the server closes the connection (another client killed it), the
// next connection() opens another, with a hidden window of its own; the
// event thread does so at once, and runs the `reopened` callback given to
// start() to ask again for the events it selected. The connection lost
// stays allocated (a call under way on another thread may still hold it)
// until this object goes.
class XcbConnection
{
public:
    using EventHandler = std::function<void(xcb_generic_event_t *event)>;

    // Opens $DISPLAY; check isValid().
    XcbConnection();
    ~XcbConnection();
    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;

    bool isValid() const { return m_connection != nullptr; }
    xcb_connection_t *connection() const;
    xcb_window_t root() const { return m_root; }
    // A hidden window of ours, for selections and properties (another one
    // once the connection was opened again).
    xcb_window_t window() const { return m_window; }
    // The bits of a resource id that are the same for every id one client creates.
    quint32 clientBase(quint32 resource) const { return resource & ~quint32(m_resourceMask); }

    xcb_atom_t atom(const QByteArray &name);
    QString atomName(xcb_atom_t atom);

    // Starts the event thread; the handler sees every event. `reopened`
    // runs on it after the connection was opened again.
    void start(EventHandler handler, std::function<void()> reopened = {});
    // Ends the event thread: once it returns the handler runs no more.
    void stop();

    // Reads a property (whole); empty when absent.
    struct Property
    {
        xcb_atom_t type = XCB_ATOM_NONE;
        int format = 0;
        QByteArray data;
    };
    Property property(xcb_window_t window, xcb_atom_t property, bool deleteAfter = false);

    void flush() { xcb_flush(connection()); }

private:
    // Connects and makes the hidden window; false when the server cannot
    // be reached.
    bool connect() const;
    // Opens another connection when the current one is lost; false when it
    // is lost and none could be opened.
    bool reopenIfLost() const;

    mutable std::atomic<xcb_connection_t *> m_connection{nullptr};
    mutable std::atomic<xcb_window_t> m_root{0};
    mutable std::atomic<xcb_window_t> m_window{0};
    mutable std::atomic<quint32> m_resourceMask{0};
    mutable std::mutex m_reopenMutex;
    mutable std::vector<xcb_connection_t *> m_lost;
    std::mutex m_atomMutex;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QString> m_names;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    xcb_atom_t m_wakeAtom = XCB_ATOM_NONE;
};

} // namespace solvane
