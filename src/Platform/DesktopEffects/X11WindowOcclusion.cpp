/*
 * Tracks whether our own top-level X windows are fully covered. watch() registers a window by its
 * native id, installs this object once as an application-wide native event filter, and adds the
 * visibility-change bit to the event mask already on the window. nativeEventFilter() then reads
 * VisibilityNotify events from Qt's own xcb connection, stores the obscured state for each id, and
 * emits occlusionChanged only when that state flips. Both hashes are keyed by the X window id, and
 * a window's entries are dropped when it is destroyed.
 */
#include "Platform/DesktopEffects/X11WindowOcclusion.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

namespace solvane {

namespace {
// Returns Qt's own xcb connection, or null under any other platform plugin or without the native
// interface. watch() then does nothing, so no window is ever reported covered.
xcb_connection_t *connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
} // namespace

X11WindowOcclusion::X11WindowOcclusion(QObject *parent) : WindowOcclusion(parent) {}

X11WindowOcclusion::~X11WindowOcclusion()
{
    // The filter is removed only if it was installed, and only while the application object it was
    // installed on still exists.
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11WindowOcclusion::watch(QWindow *window)
{
    xcb_connection_t *c = connection();
    if (!window || !c)
        return;
    // winId() creates the native window if there is none yet.
    const auto id = quintptr(window->winId());
    // A window already watched under this id stops here, so the destroyed handler is not connected
    // twice and the mask is not fetched again.
    if (m_windows.value(id) == window)
        return;
    if (!m_filtering) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filtering = true;
    }
    m_windows.insert(id, window);
    // A newly watched window counts as unobscured until an event says otherwise.
    m_obscured.remove(id);
    connect(window, &QObject::destroyed, this, [this, id] {
        m_windows.remove(id);
        m_obscured.remove(id);
    });

    // Add to the mask Qt selected rather than replace it.
    const xcb_get_window_attributes_cookie_t cookie = xcb_get_window_attributes(c, xcb_window_t(id));
    // This is a blocking round trip. Without a reply, the window stays registered but never gets
    // visibility events.
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(c, cookie, nullptr);
    if (!reply)
        return;
    // your_event_mask is the mask this connection (Qt's) selected, so OR-ing in one bit keeps Qt's
    // events flowing.
    const uint32_t mask = reply->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    free(reply);
    xcb_change_window_attributes(c, xcb_window_t(id), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

bool X11WindowOcclusion::isFullyObscured(const QWindow *window) const
{
    // Asking must not create a native window.
    return window && window->handle() && m_obscured.value(quintptr(window->winId()), false);
}

bool X11WindowOcclusion::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The high bit marks events delivered through SendEvent. Masking it off handles those too.
    if ((event->response_type & ~0x80) != XCB_VISIBILITY_NOTIFY)
        return false;
    auto *visibility = reinterpret_cast<xcb_visibility_notify_event_t *>(event);
    const auto id = quintptr(visibility->window);
    QWindow *window = m_windows.value(id);
    if (!window)
        return false;
    const bool obscured = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
    if (m_obscured.value(id, false) != obscured) {
        m_obscured.insert(id, obscured);
        emit occlusionChanged(window);
    }
    // Always false, so Qt still processes every event itself.
    return false;
}

} // namespace solvane
