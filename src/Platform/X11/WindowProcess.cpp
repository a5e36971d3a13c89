/*
 * Finds the local process behind a window. It reads _NET_WM_PID and WM_CLIENT_MACHINE in one round
 * trip and gives none for a machine that is not this one. When no positive pid is set, it asks the
 * X-Resource extension for the pid of the client that created the window. Each reply goes through
 * replyTo, which frees the error itself. The Xlib overloads use the xcb connection under the
 * Display, and the XcbConnection overload takes that object's cached atoms.
 */
#include "Platform/X11/WindowProcess.h"

#include "Platform/X11/XcbConnection.h"

#include <QByteArray>
#include <X11/Xlib-xcb.h>
#include <xcb/res.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <unistd.h>

namespace solvane::WindowProcess {

namespace {

struct FreeReply
{
    // xcb allocates replies and errors with malloc, so free releases them.
    void operator()(void *reply) const { std::free(reply); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A reply, with its error taken here: on a connection Xlib shares, an error
// left for the event queue would reach Xlib's handler, which ends the process.
template<typename T, typename Cookie, typename ReplyFunction>
Reply<T> replyTo(xcb_connection_t *c, ReplyFunction function, Cookie cookie)
{
    // On an error the reply is null and the error is freed here either way.
    xcb_generic_error_t *error = nullptr;
    Reply<T> reply(function(c, cookie, &error));
    std::free(error);
    return reply;
}

QByteArray hostName()
{
    // Zeroed with one byte held back, so the name stays terminated even when gethostname truncates
    // it without a terminator.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QByteArray(name);
}

// What the client-id query takes for each client asked about: the resource
// and the kinds of id wanted; named here from the query's own signature.
template <typename>
struct ClientIdQueryOf;
// Takes the pointee type of the query's third parameter without const, so `wanted` below has
// whatever type the query expects.
template <typename Cookie, typename Connection, typename Count, typename Wanted>
struct ClientIdQueryOf<Cookie (*)(Connection, Count, Wanted)>
{
    using type = std::remove_cv_t<std::remove_pointer_t<Wanted>>;
};
using ClientIdQuery = ClientIdQueryOf<decltype(&xcb_res_query_client_ids)>::type;

} // namespace

std::optional<qint32> ofClient(xcb_connection_t *c, quint32 resource)
{
    // A server without X-Resource gets no query at all.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_res_id);
    if (!extension || !extension->present)
        return std::nullopt;
    // One spec (count 1 below): the resource as its client, asking only for the local pid.
    const ClientIdQuery wanted{resource, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const auto reply = replyTo<xcb_res_query_client_ids_reply_t>(c, xcb_res_query_client_ids_reply,
                                                                 xcb_res_query_client_ids(c, 1, &wanted));
    if (!reply)
        return std::nullopt;
    // Each value carries its own mask and a byte length; under 4 leaves no room for the 32-bit pid
    // read below.
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        const auto &[id, length] = *it.data;
        if (!(id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || length < 4)
            continue;
        const uint32_t pid = *xcb_res_client_id_value_value(it.data);
        // Only a pid that fits a positive qint32 is returned; 0 or 0x80000000 is skipped and the
        // next value tried.
        if (pid > 0 && pid <= uint32_t(std::numeric_limits<qint32>::max()))
            return qint32(pid);
    }
    return std::nullopt;
}

bool namesThisComputer(const QByteArray &machine)
{
    // Cut at the first NUL, so "host\0" compares as "host"; an empty name counts as this computer.
    const QByteArray name = machine.left(machine.indexOf('\0') < 0 ? machine.size() : machine.indexOf('\0'));
    if (name.isEmpty())
        return true;
    const QByteArray own = hostName();
    if (own.isEmpty())
        return false;
    // The short and the full name of this computer both name it.
    const auto shortName = [](const QByteArray &host) { return host.left(host.indexOf('.') < 0 ? host.size() : host.indexOf('.')); };
    // "box.lan" against an own name "box" matches through the short names, both "box".
    return name.compare(own, Qt::CaseInsensitive) == 0
           || shortName(name).compare(shortName(own), Qt::CaseInsensitive) == 0
           || name == "localhost";
}

Atoms atoms(xcb_connection_t *c)
{
    // Both requests go out before either reply is awaited; only_if_exists 0 creates the atom if
    // absent. A failed reply leaves that atom NONE.
    const auto pidCookie = xcb_intern_atom(c, 0, std::strlen("_NET_WM_PID"), "_NET_WM_PID");
    const auto machineCookie = xcb_intern_atom(c, 0, std::strlen("WM_CLIENT_MACHINE"), "WM_CLIENT_MACHINE");
    Atoms result;
    if (const auto reply = replyTo<xcb_intern_atom_reply_t>(c, xcb_intern_atom_reply, pidCookie))
        result.pid = reply->atom;
    if (const auto reply = replyTo<xcb_intern_atom_reply_t>(c, xcb_intern_atom_reply, machineCookie))
        result.clientMachine = reply->atom;
    return result;
}

std::optional<qint32> of(xcb_connection_t *c, xcb_window_t window, const Atoms &atoms)
{
    if (!c || !window)
        return std::nullopt;
    // Both properties in one round trip.
    const auto pidCookie = xcb_get_property(c, 0, window, atoms.pid, XCB_ATOM_CARDINAL, 0, 1);
    // Up to 64 units of four bytes: 256 bytes of machine name. The pid asks for one CARDINAL unit.
    const auto machineCookie = xcb_get_property(c, 0, window, atoms.clientMachine, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
    const auto pidReply = replyTo<xcb_get_property_reply_t>(c, xcb_get_property_reply, pidCookie);
    const auto machineReply = replyTo<xcb_get_property_reply_t>(c, xcb_get_property_reply, machineCookie);
    // A missing property still gets a reply (type NONE, format 0); only an error such as a bad
    // window leaves it null.
    if (!pidReply)
        return std::nullopt; // the window is gone
    // A process id from another computer names no process here.
    if (machineReply && machineReply->format == 8) {
        const QByteArray machine(static_cast<const char *>(xcb_get_property_value(machineReply.get())),
                                 xcb_get_property_value_length(machineReply.get()));
        if (!namesThisComputer(machine))
            return std::nullopt;
    }
    // One that names no process of its own (none, 0, less) is its client's.
    if (pidReply->format == 32 && xcb_get_property_value_length(pidReply.get()) >= 4) {
        qint32 pid = 0;
        // Copied rather than cast; read as signed, 0xFFFFFFFF gives -1 and falls through to the
        // server's answer.
        std::memcpy(&pid, xcb_get_property_value(pidReply.get()), 4);
        if (pid > 0)
            return pid;
    }
    return ofClient(c, window);
}

std::optional<qint32> of(XcbConnection &x, xcb_window_t window)
{
    // x.connection() may open another connection first if the current one was lost.
    return of(x.connection(), window, Atoms{x.atom("_NET_WM_PID"), x.atom("WM_CLIENT_MACHINE")});
}

Atoms atoms(::Display *display)
{
    // A null display gives NONE atoms, which lookups then fail on.
    return display ? atoms(XGetXCBConnection(display)) : Atoms{};
}

std::optional<qint32> of(::Display *display, unsigned long window, const Atoms &atoms)
{
    if (!display)
        return std::nullopt;
    return of(XGetXCBConnection(display), xcb_window_t(window), atoms);
}

} // namespace solvane::WindowProcess
