#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <xcb/xcb.h>

namespace solvane {

// A connection of our own to the X server with a thread that reads its
// events. xcb is thread-safe: requests may be made from any thread; the
// handler runs on the event thread and must not block for long.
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
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    // A hidden window of ours, for selections and properties.
    xcb_window_t window() const { return m_window; }
    // The bits of a resource id that are the same for every id one client creates.
    quint32 clientBase(quint32 resource) const { return resource & ~m_resourceMask; }

    xcb_atom_t atom(const QByteArray &name);
    QString atomName(xcb_atom_t atom);

    // Starts the event thread; the handler sees every event.
    void start(EventHandler handler);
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

    void flush() { xcb_flush(m_connection); }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    quint32 m_resourceMask = 0;
    std::mutex m_atomMutex;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QString> m_names;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    xcb_atom_t m_wakeAtom = XCB_ATOM_NONE;
};

} // namespace solvane
