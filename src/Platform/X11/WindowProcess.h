#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

#include <xcb/xcb.h>

typedef struct _XDisplay Display;

namespace solvane {

class XcbConnection;

// The process on this computer that shows a top-level window. Most toolkits
// name it in the window's _NET_WM_PID; some (Tk, Xt programs) set none.
// The server itself knows which client created the window, and the process
// of a client connected on this computer (X-Resource 1.2): that is asked
// when the window names no process. A window whose WM_CLIENT_MACHINE names
// another computer has no process here (the process it names runs there,
// and its client's connection is a forwarding program's), and neither has
// a window that is gone.
namespace WindowProcess {

struct Atoms
{
    xcb_atom_t pid = XCB_ATOM_NONE;           // _NET_WM_PID
    xcb_atom_t clientMachine = XCB_ATOM_NONE; // WM_CLIENT_MACHINE
};

// The atoms, interned in one round trip.
Atoms atoms(xcb_connection_t *connection);

std::optional<qint32> of(xcb_connection_t *connection, xcb_window_t window, const Atoms &atoms);
std::optional<qint32> of(XcbConnection &x, xcb_window_t window);
// Through an Xlib connection of our own.
std::optional<qint32> of(::Display *display, unsigned long window, const Atoms &atoms);
Atoms atoms(::Display *display);

// The process of the client that owns `resource` (a window, or any other
// resource it made), as the server tells it for a client connected on this
// computer; none for a client elsewhere or a resource that is gone.
std::optional<qint32> ofClient(xcb_connection_t *connection, quint32 resource);

// Whether a WM_CLIENT_MACHINE value names this computer.
bool namesThisComputer(const QByteArray &machine);

} // namespace WindowProcess

} // namespace solvane
