#include "Platform/WindowCapture/X11WindowCapturer.h"

#include "Foundation/Worker.h"
#include "Platform/WindowCapture/X11KeyboardGrab.h"
#include "Platform/Workspace/Workspace.h"
#include "Platform/X11/WindowProcess.h"
#include "Platform/X11/XcbConnection.h"

#include <QRegion>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <poll.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shape.h>

namespace solvane {

namespace {

// How long a window must stay undrawn after its repaint before it counts as done.
constexpr std::chrono::milliseconds repaintSettle(12);

struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

WindowCaptureError failure(WindowCaptureError::Kind kind, const QString &detail = {})
{
    return {kind, detail};
}

WindowCaptureError captureFailure(const QString &detail)
{
    return failure(WindowCaptureError::Kind::captureFailed, detail);
}

QList<xcb_window_t> windowList(XcbConnection &x, const char *name)
{
    QList<xcb_window_t> windows;
    const auto property = x.property(x.root(), x.atom(name));
    if (property.format != 32)
        return windows;
    for (qsizetype offset = 0; offset + 4 <= property.data.size(); offset += 4) {
        xcb_window_t window = 0;
        std::memcpy(&window, property.data.constData() + offset, 4);
        windows << window;
    }
    return windows;
}

// Managed windows from the top of the stack down.
QList<xcb_window_t> windowsFrontToBack(XcbConnection &x)
{
    QList<xcb_window_t> windows = windowList(x, "_NET_CLIENT_LIST_STACKING");
    if (windows.isEmpty()) {
        // A window manager without a stacking list: the active window, then the rest.
        windows = windowList(x, "_NET_CLIENT_LIST");
        const auto active = windowList(x, "_NET_ACTIVE_WINDOW");
        if (!active.isEmpty() && active.first()) {
            windows.removeAll(active.first());
            windows.append(active.first());
        }
    }
    std::reverse(windows.begin(), windows.end());
    return windows;
}

std::optional<QString> titleOf(XcbConnection &x, xcb_window_t window)
{
    auto property = x.property(window, x.atom("_NET_WM_NAME"));
    QString title = QString::fromUtf8(property.data);
    if (title.isEmpty()) {
        property = x.property(window, XCB_ATOM_WM_NAME);
        title = property.type == x.atom("UTF8_STRING") ? QString::fromUtf8(property.data) : QString::fromLatin1(property.data);
    }
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

struct WindowInfo
{
    bool viewable = false;
    bool drawn = false; // InputOutput: it has pixels
    QRect rect;         // outer rectangle (border included), in its parent's coordinates
    int border = 0;
    int width = 0;      // inside the border
    int height = 0;
    int depth = 0;
};

// Attributes and geometry of many windows, with the requests sent before
// the first reply is read.
std::vector<std::optional<WindowInfo>> describe(xcb_connection_t *c, const QList<xcb_window_t> &windows)
{
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (xcb_window_t window : windows) {
        attributeCookies.push_back(xcb_get_window_attributes(c, window));
        geometryCookies.push_back(xcb_get_geometry(c, window));
    }
    std::vector<std::optional<WindowInfo>> infos;
    for (size_t i = 0; i < attributeCookies.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
        if (!attributes || !geometry) {
            infos.emplace_back();
            continue;
        }
        WindowInfo info;
        info.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        info.drawn = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        info.border = geometry->border_width;
        info.width = geometry->width;
        info.height = geometry->height;
        info.depth = geometry->depth;
        info.rect = QRect(geometry->x, geometry->y, geometry->width + 2 * info.border, geometry->height + 2 * info.border);
        infos.push_back(info);
    }
    return infos;
}

std::optional<QPoint> translate(xcb_connection_t *c, xcb_window_t from, xcb_window_t to)
{
    Reply<xcb_translate_coordinates_reply_t> reply(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, from, to, 0, 0), nullptr));
    if (!reply)
        return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}

// The window and its ancestors up to the child of the root, innermost first.
QList<xcb_window_t> ancestry(xcb_connection_t *c, xcb_window_t window, xcb_window_t root)
{
    QList<xcb_window_t> chain;
    while (window && window != root && chain.size() < 64) {
        chain << window;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            break;
        window = tree->parent;
    }
    return chain;
}

bool extensionReady(xcb_connection_t *c, xcb_extension_t *extension)
{
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

// What `window` covers of its parent, in the parent's coordinates: its
// bounding shape where it has one (a round icon leaves the corners of its
// square to the windows below), else its outer rectangle. The parts its
// shape leaves out were never hidden, so no client redraws them.
QRegion coverOf(xcb_connection_t *c, xcb_window_t window, const WindowInfo &info)
{
    const QRegion outer(info.rect);
    if (!extensionReady(c, &xcb_shape_id))
        return outer;
    Reply<xcb_shape_get_rectangles_reply_t> shape(
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr));
    if (!shape)
        return outer;
    // Relative to the window's origin, inside its border.
    const QPoint origin = info.rect.topLeft() + QPoint(info.border, info.border);
    const xcb_rectangle_t *rectangles = xcb_shape_get_rectangles_rectangles(shape.get());
    const int count = xcb_shape_get_rectangles_rectangles_length(shape.get());
    QRegion covered;
    for (int i = 0; i < count; ++i)
        covered += QRect(origin.x() + rectangles[i].x, origin.y() + rectangles[i].y, rectangles[i].width,
                         rectangles[i].height);
    return covered.intersected(outer);
}

// The parts of the window (in its own coordinates, border excluded) that
// the screen does not show: covered by a drawn window stacked above its
// top-level window, or off the screen.
QRegion hiddenParts(xcb_connection_t *c, xcb_window_t root, xcb_window_t topLevel, QRect windowOnRoot, QSize screen)
{
    QRegion hidden = QRegion(windowOnRoot) - QRegion(QRect(QPoint(0, 0), screen));
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return QRegion(QRect(QPoint(0, 0), windowOnRoot.size()));
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Children come bottom to top.
    int index = 0;
    while (index < count && children[index] != topLevel)
        ++index;
    QList<xcb_window_t> above;
    for (int i = index + 1; i < count; ++i)
        above << children[i];
    const auto infos = describe(c, above);
    for (qsizetype i = 0; i < above.size(); ++i) {
        const auto &info = infos[size_t(i)];
        if (info && info->viewable && info->drawn && info->rect.intersects(windowOnRoot))
            hidden += coverOf(c, above[i], *info).intersected(windowOnRoot);
    }
    return hidden.translated(-windowOnRoot.topLeft());
}

// Waits until the client has drawn every part of `pending` (window
// coordinates), as Damage reports it, and then drew nothing more for
// `settle` (a client may clear before it draws), or until `deadline`.
// False when the drawing did not cover it all in time. The report that
// comes with creating the damage (the whole window, carrying the sequence
// number of that request) is not drawing.
bool waitForRepaint(xcb_connection_t *c, xcb_damage_damage_t damage, uint8_t damageEvent, uint16_t createdAt, QRegion pending,
                    std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds settle)
{
    using std::chrono::steady_clock;
    const int fd = xcb_get_file_descriptor(c);
    steady_clock::time_point lastDrawn = steady_clock::now();
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == damageEvent) {
                const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                if (notify->damage == damage && notify->sequence != createdAt) {
                    pending -= QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
                    lastDrawn = steady_clock::now();
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            return false;
        const auto now = steady_clock::now();
        if (now >= deadline)
            return pending.isEmpty(); // a window that keeps drawing is taken as it is then
        auto wakeAt = deadline;
        if (pending.isEmpty()) {
            if (now - lastDrawn >= settle)
                return true;
            wakeAt = std::min(deadline, lastDrawn + settle);
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now);
        pollfd readable{fd, POLLIN, 0};
        ::poll(&readable, 1, int(std::max<std::chrono::milliseconds::rep>(wait.count(), 1)));
    }
}

// Reads `size` pixels at `origin` of a pixmap of `depth` bits.
Result<QImage, WindowCaptureError> readPixels(xcb_connection_t *c, xcb_pixmap_t pixmap, QPoint origin, QSize size, int depth)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return captureFailure(QStringLiteral("display stores pixels most significant byte first"));
    int bitsPerPixel = 0;
    int scanlinePad = 32;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            bitsPerPixel = it.data->bits_per_pixel;
            scanlinePad = it.data->scanline_pad;
        }
    }
    QImage::Format format = QImage::Format_Invalid;
    if (bitsPerPixel == 32 && depth == 24)
        format = QImage::Format_RGB32;
    else if (bitsPerPixel == 32 && depth == 32)
        format = QImage::Format_ARGB32_Premultiplied;
    else if (bitsPerPixel == 16 && depth == 16)
        format = QImage::Format_RGB16;
    if (format == QImage::Format_Invalid)
        return captureFailure(QStringLiteral("window depth %1 at %2 bits per pixel is not supported").arg(depth).arg(bitsPerPixel));

    xcb_generic_error_t *error = nullptr;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, int16_t(origin.x()), int16_t(origin.y()), uint16_t(size.width()),
                         uint16_t(size.height()), ~0u),
        &error));
    if (!image) {
        const int code = error ? error->error_code : 0;
        std::free(error);
        return captureFailure(QStringLiteral("GetImage failed with X error %1").arg(code));
    }
    const qsizetype stride = (qsizetype(size.width()) * bitsPerPixel + scanlinePad - 1) / scanlinePad * (scanlinePad / 8);
    const int length = xcb_get_image_data_length(image.get());
    if (length < stride * size.height())
        return captureFailure(QStringLiteral("GetImage gave fewer bytes than the window holds"));
    // A view over the reply, copied before the reply is freed.
    const QImage view(xcb_get_image_data(image.get()), size.width(), size.height(), stride, format);
    return view.copy();
}

} // namespace

X11WindowCapturer::X11WindowCapturer(std::shared_ptr<Workspace> workspace, Duration repaintDeadline)
    : m_workspace(std::move(workspace))
    , m_repaintDeadline(repaintDeadline)
{
}

QCoro::Task<Result<CapturedWindow, WindowCaptureError>> X11WindowCapturer::captureFrontmostWindow()
{
    auto frontTask = m_workspace->frontmostApplication();
    const std::optional<RunningApplication> front = co_await std::move(frontTask);
    if (!front)
        co_return failure(WindowCaptureError::Kind::noWindow);
    auto capture = captureFrontWindowOf(*front);
    co_return co_await std::move(capture);
}

QCoro::Task<Result<CapturedWindow, WindowCaptureError>> X11WindowCapturer::captureFrontWindowOf(RunningApplication front)
{
    // Our own pill, status display and toasts are never captured.
    if (front.pid <= 0 || front.pid == m_workspace->ownProcessId())
        co_return failure(WindowCaptureError::Kind::noWindow);

    // A carrier the worker's future can hold.
    struct Outcome
    {
        WindowPixels pixels;
        std::optional<WindowCaptureError> error;
    };
    const qint32 pid = front.pid;
    const Duration deadline = m_repaintDeadline;
    auto work = runOnWorker([pid, deadline] {
        auto result = captureWindowOf(pid, deadline);
        return result ? Outcome{std::move(result).value(), std::nullopt} : Outcome{{}, result.error()};
    });
    const Outcome outcome = co_await std::move(work);
    if (outcome.error)
        co_return *outcome.error;

    CapturedWindow captured;
    captured.image = outcome.pixels.image;
    captured.windowTitle = outcome.pixels.title;
    if (!front.identifier.isEmpty())
        captured.bundleID = front.identifier;
    if (!front.name.isEmpty())
        captured.appName = front.name;
    co_return captured;
}

QCoro::Task<bool> X11WindowCapturer::keyboardHeldByAnotherClient()
{
    // While our hold holds, nobody else can; once it has ended, its let-go
    // may not have reached the server yet, and the grab found would be ours.
    // Not known in time: probed anyway, and a grab found counts.
    std::shared_ptr<KeyboardHold> hold = m_ownHold;
    auto probe = runOnWorker([hold] {
        if (hold && hold->holdingOnceLetGo(ownLetGoLimit))
            return false;
        return X11KeyboardGrab::heldByAnotherClient();
    });
    co_return co_await std::move(probe);
}

Result<X11WindowCapturer::WindowPixels, WindowCaptureError> X11WindowCapturer::captureWindowOf(qint32 pid, Duration repaintDeadline)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(repaintDeadline);
    // One capture at a time: a second one would find the window still in
    // the first one's pixmap, read it before the client has repainted it,
    // and take it for a compositing manager's.
    static std::mutex oneAtATime;
    std::lock_guard lock(oneAtATime);
    XcbConnection x;
    if (!x.isValid())
        return failure(WindowCaptureError::Kind::displayUnavailable, QStringLiteral("no connection to the display"));
    xcb_connection_t *c = x.connection();

    // The first on-screen window of the process, front to back, larger than 1 x 1.
    const QList<xcb_window_t> stack = windowsFrontToBack(x);
    QList<xcb_window_t> own;
    for (xcb_window_t window : stack) {
        if (WindowProcess::of(x, window) == pid)
            own << window;
    }
    const auto infos = describe(c, own);
    xcb_window_t window = 0;
    WindowInfo info;
    for (qsizetype i = 0; i < own.size(); ++i) {
        if (infos[size_t(i)] && infos[size_t(i)]->viewable && infos[size_t(i)]->drawn && infos[size_t(i)]->width > 1
            && infos[size_t(i)]->height > 1) {
            window = own[i];
            info = *infos[size_t(i)];
            break;
        }
    }
    if (!window)
        return failure(WindowCaptureError::Kind::noWindow);

    if (!extensionReady(c, &xcb_composite_id))
        return captureFailure(QStringLiteral("the display has no Composite extension"));
    Reply<xcb_composite_query_version_reply_t> compositeVersion(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    if (!compositeVersion || (compositeVersion->major_version == 0 && compositeVersion->minor_version < 2))
        return captureFailure(QStringLiteral("the Composite extension is too old"));

    WindowPixels result;
    result.window = window;
    result.title = titleOf(x, window);
    const QSize size(info.width, info.height);

    // A compositing manager keeps the window, or the frame around it, in a
    // pixmap: its pixels are the window's own, whatever lies above it.
    const QList<xcb_window_t> chain = ancestry(c, window, x.root());
    for (xcb_window_t holder : chain) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        if (xcb_generic_error_t *error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, holder, pixmap))) {
            std::free(error); // not redirected
            continue;
        }
        const auto holderInfo = describe(c, {holder});
        const auto offset = translate(c, window, holder);
        Result<QImage, WindowCaptureError> pixels = captureFailure(QStringLiteral("the window moved away during the capture"));
        if (holderInfo.front() && offset)
            pixels = readPixels(c, pixmap, *offset + QPoint(holderInfo.front()->border, holderInfo.front()->border), size,
                                holderInfo.front()->depth);
        xcb_free_pixmap(c, pixmap);
        xcb_flush(c);
        if (!pixels)
            return pixels.error();
        result.image = pixels.value();
        return result;
    }

    // No compositing manager: redirect the window for the capture. The
    // server seeds the new pixmap from the screen, which is right wherever
    // the window was visible; the parts that were covered or off the screen
    // get the window's background, and the client is sent exposures to draw
    // them. Those parts are waited for: until the client has drawn them the
    // capture could show another window or nothing.
    const auto onRoot = translate(c, window, x.root());
    if (!onRoot)
        return captureFailure(QStringLiteral("the window went away during the capture"));
    const xcb_window_t topLevel = chain.isEmpty() ? window : chain.last();
    QSize screenSize;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        if (it.data->root == x.root())
            screenSize = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    }
    const bool canWatch = extensionReady(c, &xcb_damage_id)
                          && Reply<xcb_damage_query_version_reply_t>(
                              xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));

    // Under a server grab: nothing moves between looking at what covers the
    // window and redirecting it, and the client cannot draw before its
    // damage is watched.
    xcb_grab_server(c);
    const QRegion stale = hiddenParts(c, x.root(), topLevel, QRect(*onRoot, size), screenSize);
    if (!stale.isEmpty() && !canWatch) {
        xcb_ungrab_server(c);
        xcb_flush(c);
        return captureFailure(QStringLiteral("covered window and no Damage extension to see it repaint"));
    }
    const xcb_void_cookie_t redirected = xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_damage_damage_t damage = 0;
    unsigned createdAt = 0;
    if (!stale.isEmpty()) {
        damage = xcb_generate_id(c);
        createdAt = xcb_damage_create(c, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES).sequence;
    }
    xcb_ungrab_server(c);
    xcb_flush(c);
    // Our connection closing would undo all this too; undone at once so the
    // window leaves its pixmap as soon as we are done with it.
    auto release = [&](bool unredirect) {
        if (damage)
            xcb_damage_destroy(c, damage);
        if (unredirect)
            xcb_composite_unredirect_window(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(c);
    };
    if (xcb_generic_error_t *error = xcb_request_check(c, redirected)) {
        const int code = error->error_code;
        std::free(error);
        release(false);
        return captureFailure(QStringLiteral("the window could not be redirected (X error %1)").arg(code));
    }

    if (!stale.isEmpty()) {
        const uint8_t damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        if (!waitForRepaint(c, damage, damageEvent, uint16_t(createdAt), stale, deadline, repaintSettle)) {
            release(true);
            return captureFailure(QStringLiteral("the window did not repaint in time"));
        }
    }

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (xcb_generic_error_t *error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap))) {
        const int code = error->error_code;
        std::free(error);
        release(true);
        return captureFailure(QStringLiteral("the window's pixmap could not be named (X error %1)").arg(code));
    }
    auto pixels = readPixels(c, pixmap, QPoint(info.border, info.border), size, info.depth);
    xcb_free_pixmap(c, pixmap);
    release(true);
    if (!pixels)
        return pixels.error();
    result.image = pixels.value();
    return result;
}

} // namespace solvane
