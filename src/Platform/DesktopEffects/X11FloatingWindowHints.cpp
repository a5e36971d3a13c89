/*
 * Sends the floating-window hints over the XCB connection Qt exposes; each method does nothing off
 * xcb or for a null window. Desktop stickiness and taskbar and pager skipping are written as EWMH
 * properties before the window is visible, or sent to the root window as client messages
 * afterwards. The input region goes through the Shape extension's input kind, and blur through a
 * KDE property, only when the window manager lists it in _NET_SUPPORTED. Each method flushes at
 * its end so its requests are sent at once.
 */
#include "Platform/DesktopEffects/X11FloatingWindowHints.h"

#include <QGuiApplication>
#include <QVector>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace solvane {

namespace {

// Null on any other platform, such as wayland or offscreen, which turns every hint into a no-op.
xcb_connection_t *connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // A blocking round trip; only_if_exists 0 creates the atom, and a failed request yields
    // XCB_NONE.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t value = reply->atom;
    free(reply);
    return value;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    // The first screen's root window.
    return xcb_setup_roots_iterator(setup).data->root;
}

void sendToRoot(xcb_connection_t *c, xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5])
{
    // An EWMH client message: format 32, the target client as window, five data words, sent to the
    // root with the substructure masks the window manager listens on.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

bool windowManagerSupports(xcb_connection_t *c, xcb_atom_t wanted)
{
    const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");
    // _NET_SUPPORTED is read up to 4096 atoms; the value length is in bytes, so dividing by the
    // atom size gives the count.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootOf(c), supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    if (!reply)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = atoms[i] == wanted;
    free(reply);
    return found;
}

} // namespace

void X11FloatingWindowHints::keepOnEveryDesktop(QWindow *window)
{
    xcb_connection_t *c = connection();
    if (!window || !c)
        return;
    // winId() creates the native window if it does not exist yet.
    const auto id = xcb_window_t(window->winId());
    // 0xFFFFFFFF in _NET_WM_DESKTOP stands for all desktops.
    const uint32_t everyDesktop = 0xFFFFFFFF;
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (!window->isVisible()) {
        // Initial state, read by the window manager when the window maps.
        // Qt keeps states it does not manage itself when it maps the window.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
        // Atoms already present are merged in, so states Qt wrote are kept and each wanted atom
        // appears once.
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr);
        QVector<xcb_atom_t> atoms;
        if (reply) {
            const auto *existing = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            for (int i = 0; i < count; ++i)
                atoms << existing[i];
            free(reply);
        }
        for (xcb_atom_t a : wanted)
            if (a != XCB_NONE && !atoms.contains(a))
                atoms << a;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                            atoms.constData());
    } else {
        // Once mapped, the window manager owns these properties; the first data word 1 means add,
        // the 1 after the atoms marks a normal application as source. One _NET_WM_STATE message
        // carries two states, so the third needs its own.
        sendToRoot(c, id, desktop, {everyDesktop, 1, 0, 0, 0});
        sendToRoot(c, id, state, {1, wanted[0], wanted[1], 1, 0});
        sendToRoot(c, id, state, {1, wanted[2], 0, 1, 0});
    }
    xcb_flush(c);
}

void X11FloatingWindowHints::setInputRegion(QWindow *window, const std::optional<QRegion> &region)
{
    xcb_connection_t *c = connection();
    if (!window || !c)
        return;
    const auto id = xcb_window_t(window->winId());
    if (!region) {
        // Setting the input shape from no pixmap removes it, giving the whole window input again.
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    } else {
        // Region coordinates are device-independent; X wants device pixels, e.g. a 10×20 rectangle
        // at ratio 1.5 becomes 15×30.
        const qreal ratio = window->devicePixelRatio();
        QVector<xcb_rectangle_t> rects;
        for (const QRect &r : *region)
            rects << xcb_rectangle_t{int16_t(qRound(r.x() * ratio)), int16_t(qRound(r.y() * ratio)),
                                     uint16_t(qRound(r.width() * ratio)), uint16_t(qRound(r.height() * ratio))};
        // An empty region sends zero rectangles, an empty input shape that lets every press
        // through.
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             uint32_t(rects.size()), rects.constData());
    }
    xcb_flush(c);
}

void X11FloatingWindowHints::setBlurBehind(QWindow *window, const QRegion &region)
{
    xcb_connection_t *c = connection();
    if (!window || !c)
        return;
    const xcb_atom_t blur = atom(c, "_KDE_NET_WM_BLUR_BEHIND_REGION");
    // _NET_SUPPORTED is read afresh on each call, so a window manager change is followed.
    if (blur == XCB_NONE || !windowManagerSupports(c, blur))
        return;
    const auto id = xcb_window_t(window->winId());
    if (region.isEmpty()) {
        // Removing the property withdraws the blur request.
        xcb_delete_property(c, id, blur);
    } else {
        const qreal ratio = window->devicePixelRatio();
        QVector<uint32_t> rects;
        for (const QRect &r : region) {
            // Four CARDINALs per rectangle, x, y, width, height, in device pixels.
            rects << uint32_t(qRound(r.x() * ratio)) << uint32_t(qRound(r.y() * ratio))
                  << uint32_t(qRound(r.width() * ratio)) << uint32_t(qRound(r.height() * ratio));
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, blur, XCB_ATOM_CARDINAL, 32, uint32_t(rects.size()),
                            rects.constData());
    }
    xcb_flush(c);
}

} // namespace solvane
