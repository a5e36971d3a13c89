/*
 * Tracks the desktop's applications over an X connection. The constructor subscribes to property
 * changes on the root window; the connection's event callback re-reads _NET_ACTIVE_WINDOW, turns a
 * newly active window into a RunningApplication through describe, and queues publishActivation
 * onto the object's thread, which pushes it to every live stream handed out by activations.
 * describe joins the window's process id, its WM_CLASS, the executable or script from /proc and a
 * desktop-entry match. The query methods call describe inside runOnWorker. When the connection is
 * invalid, every method returns an empty or false result.
 */
#include "Platform/Workspace/X11Workspace.h"

#include "Foundation/Worker.h"
#include "Platform/Workspace/DesktopEntryIndex.h"
#include "Platform/Workspace/WebEngineDetector.h"
#include "Platform/X11/WindowProcess.h"
#include "Platform/X11/XcbConnection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <cstring>

namespace solvane {

X11Workspace::X11Workspace()
    : m_x(std::make_unique<XcbConnection>())
{
    // Without a valid connection the callback is never started, so isValid stays false and no
    // activations are ever published.
    if (!m_x->isValid())
        return;
    const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(m_x->connection(), m_x->root(), XCB_CW_EVENT_MASK, mask);
    const xcb_atom_t activeAtom = m_x->atom("_NET_ACTIVE_WINDOW");
    m_x->flush();
    QPointer<X11Workspace> self(this);
    // Runs on the event thread, so the window's properties (and, the first
    // time, the desktop entries) are read off the event loop.
    m_x->start([this, self, activeAtom, root = m_x->root()](xcb_generic_event_t *event) {
        // The mask 0x7f clears the bit X sets on events delivered through SendEvent, so those
        // still count as property notifications.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return;
        auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (notify->window != root || notify->atom != activeAtom)
            return;
        // The window manager clears the property for a moment during a
        // switch; only a real window counts as an activation.
        const quint32 window = activeWindow();
        // m_lastActive holds the last real window and is not reset when the property is cleared,
        // so a switch that clears it and lands back on the same window publishes nothing.
        if (!window || window == m_lastActive)
            return;
        m_lastActive = window;
        const auto app = describe(window);
        if (!app)
            return;
        // The push is queued onto the object's thread so that m_subscribers is touched only there.
        // The QPointer check skips the call if the workspace was destroyed while the call waited
        // in the queue.
        QMetaObject::invokeMethod(
            self.data(), [self, app = *app] {
                if (self)
                    self->publishActivation(app);
            },
            Qt::QueuedConnection);
    });
}

X11Workspace::~X11Workspace()
{
    // Members are destroyed in reverse order, which would leave m_x for last. Resetting it first
    // removes the connection, whose callback uses m_lastActive and this object, before the other
    // members go.
    m_x.reset();
}

bool X11Workspace::isValid() const
{
    return m_x && m_x->isValid();
}

quint32 X11Workspace::activeWindow()
{
    const auto property = m_x->property(m_x->root(), m_x->atom("_NET_ACTIVE_WINDOW"));
    // A zero result means either no active window (None) or a property that is missing or not
    // 32-bit.
    if (property.format != 32 || property.data.size() < 4)
        return 0;
    quint32 window = 0;
    std::memcpy(&window, property.data.constData(), 4);
    return window;
}

QList<quint32> X11Workspace::clientWindows()
{
    QList<quint32> windows;
    const auto property = m_x->property(m_x->root(), m_x->atom("_NET_CLIENT_LIST"));
    if (property.format != 32)
        return windows;
    // Each 32-bit entry is copied out in native byte order. Trailing bytes that do not fill a
    // whole entry are ignored.
    for (qsizetype offset = 0; offset + 4 <= property.data.size(); offset += 4) {
        quint32 window = 0;
        std::memcpy(&window, property.data.constData() + offset, 4);
        windows << window;
    }
    return windows;
}

std::optional<RunningApplication> X11Workspace::describe(quint32 window)
{
    if (!window || !isValid())
        return std::nullopt;
    const std::optional<qint32> pid = WindowProcess::of(*m_x, window);
    if (!pid)
        return std::nullopt;
    RunningApplication app;
    app.window = window;
    app.pid = *pid;
    const auto classProperty = m_x->property(window, XCB_ATOM_WM_CLASS);
    // WM_CLASS holds two NUL-terminated strings, instance then class. For "gedit\0Gedit\0" this
    // gives "gedit" and "Gedit". A missing class string makes value(1) empty.
    const QList<QByteArray> parts = classProperty.data.split('\0');
    if (!parts.isEmpty())
        app.wmClassInstance = QString::fromUtf8(parts.value(0));
    app.wmClass = QString::fromUtf8(parts.value(1));
    app.executable = WebEngineDetector::executableOf(app.pid);
    const QString program = WebEngineDetector::programOf(app.pid);
    const auto index = DesktopEntryIndex::shared();
    const auto *entry = index->match(app.wmClassInstance, app.wmClass, program);
    app.identifier = index->identifierFor(app.wmClassInstance, app.wmClass, program);
    // The name falls back in order: the entry's Name, then WM_CLASS, then the executable's file
    // name.
    app.name = entry && !entry->name.isEmpty() ? entry->name : (app.wmClass.isEmpty() ? QFileInfo(app.executable).fileName() : app.wmClass);
    return app;
}

QCoro::Task<std::optional<RunningApplication>> X11Workspace::frontmostApplication()
{
    if (!isValid())
        co_return std::nullopt;
    co_return co_await runOnWorker([this] { return describe(activeWindow()); });
}

QCoro::Task<QList<RunningApplication>> X11Workspace::runningApplications()
{
    if (!isValid())
        co_return QList<RunningApplication>();
    // describe makes X round trips and reads /proc and desktop entries, so it runs inside
    // runOnWorker. Windows that name no process are skipped.
    co_return co_await runOnWorker([this] {
        QList<RunningApplication> apps;
        for (quint32 window : clientWindows()) {
            auto app = describe(window);
            if (!app)
                continue;
            // Duplicates are removed by process id, keeping the first of an application's windows
            // in _NET_CLIENT_LIST order.
            const bool seen = std::any_of(apps.cbegin(), apps.cend(), [&](const RunningApplication &a) { return a.pid == app->pid; });
            if (!seen)
                apps << *app;
        }
        return apps;
    });
}

QCoro::Task<std::optional<RunningApplication>> X11Workspace::application(qint32 pid)
{
    // Goes through the full list, so a process without a managed window gives none.
    const auto apps = co_await runningApplications();
    for (const auto &app : apps) {
        if (app.pid == pid)
            co_return std::optional<RunningApplication>(app);
    }
    co_return std::nullopt;
}

AsyncStream<RunningApplication> X11Workspace::activations()
{
    // Each call opens a new stream; it receives only the activations published after it was
    // created.
    auto [stream, continuation] = AsyncStream<RunningApplication>::create();
    m_subscribers.push_back(continuation);
    return std::move(stream);
}

void X11Workspace::publishActivation(const RunningApplication &application)
{
    // Streams whose readers have ended are dropped first, so the list does not grow with every
    // call to activations.
    std::erase_if(m_subscribers, [](const auto &subscriber) { return subscriber.isTerminated(); });
    for (const auto &subscriber : m_subscribers)
        subscriber.push(application);
}

QCoro::Task<bool> X11Workspace::activate(const RunningApplication &application)
{
    if (!isValid() || !application.window)
        co_return false;
    xcb_client_message_event_t event;
    // Zeroing fills the unused data words and the padding of the client message.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = application.window;
    event.type = m_x->atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // from a pager: the window manager obeys without focus-stealing checks
    event.data.data32[1] = XCB_CURRENT_TIME;
    // EWMH requires requests to the window manager to go to the root window with the substructure
    // masks. The result reports only that the request was sent, not that the window manager obeyed
    // it.
    xcb_send_event(m_x->connection(), false, m_x->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, reinterpret_cast<const char *>(&event));
    m_x->flush();
    co_return true;
}

bool X11Workspace::isWebEngineApplication(qint32 pid) const
{
    return WebEngineDetector::processShipsWebEngine(pid);
}

Toolkit X11Workspace::toolkitOf(qint32 pid) const
{
    // Read once for both questions.
    const QByteArray maps = WebEngineDetector::mapsOf(pid);
    // webEngine is returned only when the maps show no known toolkit; a recognised toolkit takes
    // precedence over a bundled engine.
    const Toolkit toolkit = ApplicationToolkit::ofMaps(maps);
    // Chromium and Electron draw with a toolkit built into their engine.
    if (toolkit == Toolkit::unknown && WebEngineDetector::processShipsWebEngine(pid, maps))
        return Toolkit::webEngine;
    return toolkit;
}

qint32 X11Workspace::ownProcessId() const
{
    // The pid of the running application, the same value the /proc-based checks use.
    return qint32(QCoreApplication::applicationPid());
}

} // namespace solvane
