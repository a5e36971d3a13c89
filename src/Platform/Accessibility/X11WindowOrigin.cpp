/*
 * Finds the screen position of a process's window content on X11. It reads the window manager's
 * client list and active window from the root window, keeps the clients owned by `pid` that are at
 * least as large as `contentSize`, and turns each one's origin into root coordinates. The active
 * window is chosen first, otherwise the one whose size exceeds the content least. The result is
 * that window's origin shifted by half the extra width and height.
 */
#include "Platform/Accessibility/X11WindowOrigin.h"

#include "Platform/X11/WindowProcess.h"
#include "Platform/X11/XcbConnection.h"

#include <QList>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace solvane::X11WindowOrigin {

namespace {

// Only 32-bit-format data is split, into 4-byte words in host byte order; any trailing partial
// word is dropped, and other formats give an empty list.
QList<quint32> words(const XcbConnection::Property &property)
{
    QList<quint32> result;
    if (property.format != 32)
        return result;
    for (qsizetype offset = 0; offset + 4 <= property.data.size(); offset += 4) {
        quint32 word = 0;
        std::memcpy(&word, property.data.constData() + offset, 4);
        result << word;
    }
    return result;
}

} // namespace

std::optional<QPoint> contentOrigin(qint32 pid, QSize contentSize)
{
    if (pid <= 0 || contentSize.isEmpty())
        return std::nullopt;
    XcbConnection x;
    if (!x.isValid())
        return std::nullopt;
    xcb_connection_t *c = x.connection();
    const QList<quint32> clients = words(x.property(x.root(), x.atom("_NET_CLIENT_LIST")));
    const QList<quint32> active = words(x.property(x.root(), x.atom("_NET_ACTIVE_WINDOW")));

    std::optional<QPoint> best;
    int bestSlack = std::numeric_limits<int>::max();
    for (const quint32 window : clients) {
        if (WindowProcess::of(x, window) != pid)
            continue;
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (!geometry)
            continue;
        const QSize size(geometry->width, geometry->height);
        std::free(geometry);
        // A window smaller than the content on either axis cannot hold it.
        if (size.width() < contentSize.width() || size.height() < contentSize.height())
            continue;
        xcb_translate_coordinates_reply_t *onRoot =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, x.root(), 0, 0), nullptr);
        if (!onRoot)
            continue;
        const QPoint origin(onRoot->dst_x, onRoot->dst_y);
        std::free(onRoot);
        // Example: an 820x620 window for 800x600 content has slack 20 + 20 = 40.
        int slack = (size.width() - contentSize.width()) + (size.height() - contentSize.height());
        const bool isActive = !active.isEmpty() && active.first() == window;
        // The active window wins; otherwise the one the content fits best.
        if (isActive)
            slack = -1;
        // Strict comparison keeps the first of equal candidates; the active window's -1 beats any
        // real slack, which is never negative here.
        if (slack < bestSlack) {
            bestSlack = slack;
            // Integer halves of the extra size: 21 extra pixels give an offset of 10.
            best = origin + QPoint((size.width() - contentSize.width()) / 2, (size.height() - contentSize.height()) / 2);
        }
    }
    return best;
}

} // namespace solvane::X11WindowOrigin
