#include "Platform/DesktopEffects/X11PopupDesktop.h"

#include "Platform/X11/QueuedEvents.h"

#include "Foundation/Log.h"
#include "Foundation/SyntheticInputMarker.h"
#include "Platform/DesktopEffects/KeyRuns.h"
#include "Platform/Workspace/DesktopEntryIndex.h"
#include "Platform/Workspace/WebEngineDetector.h"
#include "Platform/X11/OwnDisplay.h"
#include "Platform/X11/WindowProcess.h"
#include "Platform/X11/XTestKeyboard.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QScreen>
#include <QSocketNotifier>
#include <QPointer>
#include <QScopeGuard>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

namespace solvane {

namespace {

// Tells the keys pressed in our windows to their judges, and drops the
// Returns they refuse, from the toolkit's own connection, before the toolkit
// reads them.
class KeyFilter final : public QAbstractNativeEventFilter
{
public:
    explicit KeyFilter(Display *display) { setDisplay(display); }
    // The connection the key map is read from (another once one was lost;
    // none while none could be opened: the keys last known as Return are
    // judged as Returns then).
    void setDisplay(Display *display)
    {
        m_display = display;
        if (display)
            learnReturnKeys(display);
    }
    // Which key codes are Return, from `display`'s key map.
    void learnReturnKeys(Display *display)
    {
        int min = 0, max = 0;
        XDisplayKeycodes(display, &min, &max);
        m_returnKeys.clear();
        for (int code = min; code <= max; ++code) {
            if (isReturnSymbol(XkbKeycodeToKeysym(display, KeyCode(code), 0, 0)))
                m_returnKeys.insert(xcb_keycode_t(code));
        }
    }
    bool knowsReturnKeys() const { return !m_returnKeys.isEmpty(); }
    ~KeyFilter() override
    {
        if (qApp)
            qApp->removeNativeEventFilter(this);
    }

    void add(QWindow *window, std::function<bool(const PopupDesktop::TypedKey &)> judge)
    {
        m_windows.insert(xcb_window_t(window->winId()), Entry{QPointer<QWindow>(window), std::move(judge)});
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t kind = event->response_type & 0x7f; // synthetic ones too: keys handed over
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
            return false;
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        if (kind == XCB_KEY_RELEASE)
            return m_dropped.remove(key->detail);
        const auto it = m_windows.find(key->event);
        if (it == m_windows.end())
            return false;
        if (!it->window) {
            m_windows.erase(it);
            return false;
        }
        // Sent by a client, not typed on our window: the keyboard hold hands
        // the keys typed ahead of the pill over this way, and nobody else
        // may press Return in it. Has no time of its own.
        const bool sent = event->response_type & 0x80;
        const bool isReturn = this->isReturn(key->detail);
        // A copy: what it runs may add a window here.
        const auto judge = it->judge;
        const bool reaches = judge(PopupDesktop::TypedKey{sent ? std::nullopt : std::optional<quint32>(key->time),
                                                          isReturn, (key->state & XCB_MOD_MASK_CONTROL) != 0, key->detail});
        if (!isReturn || (reaches && !sent))
            return false;
        if (sent)
            Log(QStringLiteral("popup")).notice("a Return sent to the pill (typed ahead and handed over): not sent");
        m_dropped.insert(key->detail);
        return true;
    }

private:
    struct Entry
    {
        QPointer<QWindow> window;
        std::function<bool(const PopupDesktop::TypedKey &)> judge;
    };

    static bool isReturnSymbol(KeySym symbol)
    {
        return symbol == XK_Return || symbol == XK_KP_Enter || symbol == XK_ISO_Enter;
    }

    bool isReturn(xcb_keycode_t code)
    {
        if (!m_display || ownDisplay::lost(m_display))
            return m_returnKeys.contains(code);
        const bool is = isReturnSymbol(XkbKeycodeToKeysym(m_display, KeyCode(code), 0, 0));
        if (is)
            m_returnKeys.insert(code);
        else
            m_returnKeys.remove(code);
        return is;
    }

    Display *m_display = nullptr;
    QHash<xcb_window_t, Entry> m_windows;
    QSet<xcb_keycode_t> m_dropped;
    QSet<xcb_keycode_t> m_returnKeys;
};

} // namespace

struct X11PopupDesktop::Impl
{
    Display *display = nullptr;
    int xiOpcode = 0;
    Atom activeAtom = None;
    Atom desktopAtom = None;
    WindowProcess::Atoms ownerAtoms;
    Atom wmStateAtom = None;
    // The server time of the user's latest key or button press or release.
    Time userTime = CurrentTime;
    // Pointer presses read so far; a press ends a pending focus request.
    quint32 presses = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    // Where the server's time is asked: an input-only window never mapped,
    // and those waiting for the answers, in the order asked, each with the
    // serial of the request that asked (its notice carries it).
    Window stampWindow = None;
    Atom stampAtom = None;
    struct StampWaiter
    {
        unsigned long serial = 0;
        std::function<void(std::optional<quint32>)> done;
    };
    std::deque<StampWaiter> stampWaiters;
    std::unique_ptr<KeyFilter> returns;

    // The user's key presses, by time, and the device this program's own
    // keys come through (tests and remote desktops type through it too).
    KeyRuns keyRuns;
    int xtestKeyboard = -1;
    // The modifier pressed alone, while it is down, and when the last tap
    // of one ended.
    std::optional<quint32> tapping;
    std::optional<quint32> tappedAt;

    // A raw key event read on this connection: the user's latest input, and
    // a press that is typing goes into the record of runs.
    void rawKey(const XIRawEvent *raw, bool press)
    {
        userTime = raw->time;
        const bool modifier = IsModifierKey(XkbKeycodeToKeysym(display, KeyCode(raw->detail), 0, 0));
        // A modifier pressed and let go with no other key between is a tap.
        if (modifier) {
            if (!press && tapping == quint32(raw->detail))
                tappedAt = quint32(raw->time);
            tapping = press ? std::optional<quint32>(raw->detail) : std::nullopt;
            return;
        }
        if (press)
            tapping.reset();
        if (!press) {
            keyRuns.released(quint32(raw->time), quint32(raw->detail));
            return;
        }
        if (raw->sourceid == xtestKeyboard && SyntheticInputMarker::isInjecting())
            return; // our own copy or paste
        keyRuns.record(quint32(raw->time), quint32(raw->detail));
    }

    static Bool isRawKey(Display *, XEvent *event, XPointer opcode)
    {
        return event->type == GenericEvent && event->xcookie.extension == *reinterpret_cast<int *>(opcode)
               && (event->xcookie.evtype == XI_RawKeyPress || event->xcookie.evtype == XI_RawKeyRelease);
    }

    Window activeWindow() const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        Window window = 0;
        if (XGetWindowProperty(display, DefaultRootWindow(display), activeAtom, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success
            && data) {
            if (type == XA_WINDOW && format == 32 && count == 1)
                window = *reinterpret_cast<unsigned long *>(data);
            XFree(data);
        }
        return window;
    }

    qint32 pidOf(Window window) const
    {
        return WindowProcess::of(display, window, ownerAtoms).value_or(0);
    }

    // Requests made while it lives answer errors (a window gone or not
    // viewable) to no one instead of the default handler, which exits.
    class IgnoredErrors
    {
    public:
        explicit IgnoredErrors(Display *display)
            : m_display(display)
        {
            XSync(m_display, False);
            m_previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        }
        ~IgnoredErrors()
        {
            XSync(m_display, False);
            XSetErrorHandler(m_previous);
        }
        IgnoredErrors(const IgnoredErrors &) = delete;
        IgnoredErrors &operator=(const IgnoredErrors &) = delete;

    private:
        Display *m_display;
        int (*m_previous)(Display *, XErrorEvent *) = nullptr;
    };

    // Whether the window the pointer is over, from `topLevel` (the root's
    // child under it) down to the deepest one, is one of ours. Stacking
    // decides: one of our windows lying under another application's
    // window at that point does not count.
    bool ownWindowUnderPointer(Window topLevel) const
    {
        QSet<Window> own;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible() && window->handle())
                own.insert(Window(window->winId()));
        }
        if (own.isEmpty())
            return false;
        IgnoredErrors ignored(display);
        Window window = topLevel;
        for (int depth = 0; depth < 16 && window != None; ++depth) {
            if (own.contains(window))
                return true;
            Window root = 0, child = None;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned int buttons = 0;
            if (!XQueryPointer(display, window, &root, &child, &x, &y, &wx, &wy, &buttons))
                return false;
            window = child;
        }
        return false;
    }

    // Whether the keyboard focus is on `window` or inside it.
    bool holdsFocus(Window window) const
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        for (int depth = 0; depth < 8 && focus != None && focus != PointerRoot; ++depth) {
            if (focus == window)
                return true;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, focus, &root, &parent, &children, &count))
                return false;
            if (children)
                XFree(children);
            if (parent == root)
                return false;
            focus = parent;
        }
        return false;
    }

    // Whether `window` is on the screen and, unless the window manager
    // leaves it alone, taken on by it (its WM_STATE is NormalState): a
    // request about a window the manager has not yet taken on is dropped.
    bool isReady(Window window, bool *viewable) const
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes))
            return false;
        *viewable = attributes.map_state == IsViewable;
        if (!*viewable)
            return false;
        if (attributes.override_redirect)
            return true;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        bool normal = false;
        if (XGetWindowProperty(display, window, wmStateAtom, 0, 2, False, wmStateAtom, &type, &format, &count,
                               &after, &data) == Success
            && data) {
            normal = format == 32 && count >= 1 && *reinterpret_cast<unsigned long *>(data) == NormalState;
            XFree(data);
        }
        return normal;
    }

    void sendActivate(Window window, long source)
    {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = activeAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = source;
        event.xclient.data.l[1] = long(userTime);
        event.xclient.data.l[2] = long(activeWindow());
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask,
                   &event);
        XFlush(display);
    }
};

X11PopupDesktop::X11PopupDesktop(QObject *parent)
    : PopupDesktop(parent)
    , d(std::make_unique<Impl>())
{
    if (auto *app = qGuiApp) {
        auto follow = [this](QScreen *screen) {
            connect(screen, &QScreen::geometryChanged, this, &PopupDesktop::screensChanged);
        };
        for (QScreen *screen : QGuiApplication::screens())
            follow(screen);
        connect(app, &QGuiApplication::screenAdded, this, [this, follow](QScreen *screen) {
            follow(screen);
            emit screensChanged();
        });
        connect(app, &QGuiApplication::screenRemoved, this, &PopupDesktop::screensChanged);
    }
    if (!connectDisplay())
        return;
    m_focusTimer.setInterval(25);
    connect(&m_focusTimer, &QTimer::timeout, this, &X11PopupDesktop::followFocusRequest);
    activeWindowChanged();
    readQueuedEventsLater();
}

bool X11PopupDesktop::connectDisplay()
{
    d->display = ownDisplay::open();
    if (!d->display)
        return false;
    Display *dpy = d->display;
    d->activeAtom = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    d->desktopAtom = XInternAtom(dpy, "_NET_CURRENT_DESKTOP", False);
    d->ownerAtoms = WindowProcess::atoms(dpy);
    d->wmStateAtom = XInternAtom(dpy, "WM_STATE", False);
    XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (XQueryExtension(dpy, "XInputExtension", &d->xiOpcode, &event, &error)
        && XIQueryVersion(dpy, &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
        unsigned char devices[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(devices, XI_HierarchyChanged);
        XIEventMask hierarchy{XIAllDevices, int(sizeof devices), devices};
        XISelectEvents(dpy, DefaultRootWindow(dpy), &hierarchy, 1);
        d->xtestKeyboard = xtestKeyboardDevice(dpy);
    }
    XFlush(dpy);
    d->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &X11PopupDesktop::readEvents);
    // Every round trip on this connection (the focus following, a key's
    // symbol, the active window) can read the server's notices into the
    // library's queue: the answer to a time asked would wait there, unread,
    // until the next event, and every Return meanwhile count as typed
    // before the pill showed.
    readQueuedBeforeWaiting(
        d->notifier.get(),
        [impl = d.get()] {
            return impl->display && !ownDisplay::lost(impl->display) && XEventsQueued(impl->display, QueuedAlready) > 0;
        },
        [this] { readEvents(); });
    if (d->returns)
        d->returns->setDisplay(dpy);
    // Every key press is seen from the time the server gives now on.
    d->keyRuns.stopCovering();
    QPointer<X11PopupDesktop> self(this);
    askServerTime([self, dpy](std::optional<quint32> time) {
        if (self && time && self->d->display == dpy)
            self->d->keyRuns.coverFrom(*time);
    });
    return true;
}

void X11PopupDesktop::reconnectDisplay()
{
    Log(QStringLiteral("popup")).notice("X11PopupDesktop: the display connection was closed by the server; opening another");
    d->notifier.reset();
    d->keyRuns.stopCovering();
    if (d->returns)
        d->returns->setDisplay(nullptr);
    // The window the server's time was asked on went with the connection,
    // and the answers still awaited never come.
    d->stampWindow = None;
    auto waiting = std::move(d->stampWaiters);
    d->stampWaiters.clear();
    ownDisplay::close(d->display);
    d->display = nullptr;
    QPointer<X11PopupDesktop> self(this);
    for (auto &waiter : waiting) {
        waiter.done(std::nullopt);
        if (!self)
            return;
    }
    if (!d->display && connectDisplay()) {
        activeWindowChanged();
        readQueuedEventsLater();
    }
}

X11PopupDesktop::~X11PopupDesktop()
{
    d->returns.reset();
    d->notifier.reset();
    ownDisplay::close(d->display);
}

bool X11PopupDesktop::isValid() const
{
    return d->display != nullptr;
}

bool X11PopupDesktop::isFocusingOwnWindow() const
{
    return m_focusRequest.has_value();
}

quint32 X11PopupDesktop::userTime() const
{
    return quint32(d->userTime);
}

void X11PopupDesktop::readEvents()
{
    // A handler run from here (an answer, a signal) may end this desktop.
    QPointer<X11PopupDesktop> self(this);
    Display *dpy = d->display;
    while (dpy && !ownDisplay::lost(dpy) && XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == PropertyNotify) {
            if (event.xproperty.window == d->stampWindow && d->stampWindow != None) {
                // A notice answers the change that caused it and every one
                // asked before it: its time is later than all of them.
                if (event.xproperty.atom == d->stampAtom)
                    answerStamps(event.xproperty.serial, quint32(event.xproperty.time));
                if (!self)
                    return;
                dpy = d->display;
                continue;
            }
            if (event.xproperty.atom == d->activeAtom)
                activeWindowChanged();
            else if (event.xproperty.atom == d->desktopAtom)
                emit desktopChanged();
            continue;
        }
        if (event.type != GenericEvent || event.xcookie.extension != d->xiOpcode)
            continue;
        if (!XGetEventData(dpy, &event.xcookie))
            continue;
        const int type = event.xcookie.evtype;
        if (type == XI_HierarchyChanged) {
            XFreeEventData(dpy, &event.xcookie);
            d->xtestKeyboard = xtestKeyboardDevice(dpy);
            continue;
        }
        const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease)
            d->rawKey(raw, type == XI_RawKeyPress);
        else
            d->userTime = raw->time;
        const bool press = type == XI_RawButtonPress;
        XFreeEventData(dpy, &event.xcookie);
        if (press)
            ++d->presses;
        if (press && m_watching) {
            Window root = 0, child = 0;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned int buttons = 0;
            if (XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &buttons))
                emit pointerPressed(QPoint(x, y), d->ownWindowUnderPointer(child));
        }
    }
    // The server closed the connection (another client killed it).
    if (d->display && ownDisplay::lost(d->display))
        reconnectDisplay();
}

void X11PopupDesktop::activeWindowChanged()
{
    // The property is 0 for a moment during a switch; only a real window
    // of another process counts, so the pill taking the focus keeps the
    // application the user works in.
    const Window window = d->activeWindow();
    if (!window)
        return;
    const qint32 pid = d->pidOf(window);
    if (!pid || pid == qint32(QCoreApplication::applicationPid()))
        return;
    Application app;
    app.pid = pid;
    app.window = quint32(window);
    QString instance, cls;
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(d->display, window, &hint)) {
        instance = QString::fromLocal8Bit(hint.res_name);
        cls = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    // The same identifier and name the rest of the program uses for a window.
    const QString executable = WebEngineDetector::programOf(pid);
    const auto index = DesktopEntryIndex::shared();
    const auto *entry = index->match(instance, cls, executable);
    app.identifier = index->identifierFor(instance, cls, executable);
    app.name = entry && !entry->name.isEmpty() ? entry->name : (cls.isEmpty() ? instance : cls);
    const bool changed = !m_front || m_front->pid != app.pid || m_front->window != app.window;
    m_front = app;
    if (changed)
        emit applicationActivated();
}

std::optional<PopupDesktop::Application> X11PopupDesktop::frontmostApplication() const
{
    if (!m_front || !d->display)
        return m_front;
    Application app = *m_front;
    // Where the window is now: it may have moved since it became active, or
    // be gone (an error then, which must not reach the default handler).
    XSync(d->display, False);
    const auto previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes(d->display, Window(app.window), &attributes)
        && XTranslateCoordinates(d->display, Window(app.window), DefaultRootWindow(d->display), 0, 0, &x, &y, &child))
        app.frame = QRect(x, y, attributes.width, attributes.height);
    XSync(d->display, False);
    XSetErrorHandler(previous);
    readQueuedEventsLater();
    return app;
}

bool X11PopupDesktop::isRunning(qint32 pid) const
{
    if (pid <= 0)
        return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

void X11PopupDesktop::focusOwnWindow(QWindow *window)
{
    if (!d->display || !window)
        return;
    FocusRequest request;
    request.window = window;
    request.id = window->winId();
    request.deadline = QDeadlineTimer(focusDeadline);
    request.pressCount = d->presses;
    m_focusRequest = request;
    // Followed from the event loop, so the window's own map request and
    // the events already sent are seen first.
    m_focusTimer.start();
    QTimer::singleShot(0, this, &X11PopupDesktop::followFocusRequest);
}

void X11PopupDesktop::followFocusRequest()
{
    if (!m_focusRequest || !d->display) {
        m_focusTimer.stop();
        return;
    }
    // The user's latest input first: requests carry its time.
    readEvents();
    if (!m_focusRequest)
        return;
    // The round trips below can read events into the library's queue.
    const auto readLater = qScopeGuard([this] { readQueuedEventsLater(); });
    FocusRequest &request = *m_focusRequest;
    const auto finish = [this] {
        m_focusRequest.reset();
        m_focusTimer.stop();
    };
    // Gone, hidden again after it showed, out of time, or the user pressed
    // a button somewhere meanwhile (where they go is theirs to choose).
    if (!request.window || request.deadline.hasExpired() || d->presses != request.pressCount) {
        finish();
        return;
    }
    if (request.window->isVisible())
        request.seenShown = true;
    else if (request.seenShown) {
        finish();
        return;
    }
    const Window window = Window(request.id);
    Impl::IgnoredErrors ignored(d->display);
    if (d->holdsFocus(window)) {
        finish();
        return;
    }
    bool viewable = false;
    const bool ready = d->isReady(window, &viewable);
    const bool answerDue =
        request.sent > 0 && std::chrono::milliseconds(request.sinceSent.elapsed()) >= focusRetryInterval;
    if (ready && (request.sent == 0 || answerDue)) {
        if (request.sent < 2) {
            // As the application, with the time of the user's press: the
            // window manager then lets the window take the focus from the
            // window in front.
            d->sendActivate(window, 1);
            ++request.sent;
            request.sinceSent.start();
            return;
        }
    }
    // The window manager did not move the focus (it dropped or refused the
    // requests, or there is none): the user asked for this window, so it
    // takes the focus itself, once.
    const bool unanswered = request.sent >= 2 && answerDue;
    const bool neverReady = request.sent == 0 && request.deadline.remainingTimeAsDuration() <= focusDeadline / 2;
    if (viewable && !request.setDirectly && (unanswered || neverReady)) {
        request.setDirectly = true;
        XSetInputFocus(d->display, window, RevertToParent, CurrentTime);
        XFlush(d->display);
    }
}

void X11PopupDesktop::focusWindow(quint32 window)
{
    if (!d->display || !window)
        return;
    // Focus going elsewhere ends a pending move to our own window.
    m_focusRequest.reset();
    m_focusTimer.stop();
    // As a pager would: the user's own choice, obeyed without checks.
    d->sendActivate(Window(window), 2);
    readQueuedEventsLater();
}

bool X11PopupDesktop::hasFocus(qint32 pid, quint32 window) const
{
    if (!d->display)
        return false;
    const Window active = d->activeWindow();
    readQueuedEventsLater();
    if (!active)
        return false;
    if (window)
        return active == window;
    return d->pidOf(active) == pid;
}

void X11PopupDesktop::askServerTime(std::function<void(std::optional<quint32>)> done)
{
    Display *dpy = d->display;
    if (!dpy) {
        done(std::nullopt);
        return;
    }
    if (d->stampWindow == None) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        d->stampWindow = XCreateWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                       CWEventMask, &attributes);
        d->stampAtom = XInternAtom(dpy, "_SOLVANE_SERVER_TIME", False);
    }
    d->stampWaiters.push_back(Impl::StampWaiter{NextRequest(dpy), std::move(done)});
    // Appending nothing changes nothing but still gives a notice.
    XChangeProperty(dpy, d->stampWindow, d->stampAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    // The flush also reads what the socket holds: with a quick server, the
    // notice itself, which then waits in the library's queue.
    XFlush(dpy);
    readQueuedEventsLater();
}

void X11PopupDesktop::answerStamps(unsigned long serial, quint32 time)
{
    QPointer<X11PopupDesktop> self(this);
    // Serials grow with each request (and wrap): those asked at or before
    // the change this notice is for.
    while (self && !d->stampWaiters.empty() && long(d->stampWaiters.front().serial - serial) <= 0) {
        auto done = std::move(d->stampWaiters.front().done);
        d->stampWaiters.pop_front();
        done(time);
    }
}

std::optional<quint32> X11PopupDesktop::runBeganAt(quint32 pressedAt, std::chrono::milliseconds pause)
{
    if (!readRawKeysNow())
        return std::nullopt;
    return d->keyRuns.runBeganAt(pressedAt, pause);
}

std::optional<quint32> X11PopupDesktop::tappedAt()
{
    if (!readRawKeysNow())
        return std::nullopt;
    return d->tappedAt;
}

bool X11PopupDesktop::readRawKeysNow()
{
    Display *dpy = d->display;
    if (!dpy || ownDisplay::lost(dpy))
        return false;
    // After a round trip every press the server had reported is on this
    // connection. Only the raw key events are read now, out of turn: this
    // runs inside the toolkit's event filter, where nothing else may be
    // handled; the rest is read from the loop.
    XSync(dpy, False);
    XEvent event;
    while (!ownDisplay::lost(dpy) && XCheckIfEvent(dpy, &event, &Impl::isRawKey, reinterpret_cast<XPointer>(&d->xiOpcode))) {
        if (!XGetEventData(dpy, &event.xcookie))
            continue;
        d->rawKey(static_cast<const XIRawEvent *>(event.xcookie.data), event.xcookie.evtype == XI_RawKeyPress);
        XFreeEventData(dpy, &event.xcookie);
    }
    if (ownDisplay::lost(dpy))
        return false;
    readQueuedEventsLater();
    return true;
}

void X11PopupDesktop::filterKeys(QWindow *window, std::function<bool(const TypedKey &)> judge)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !qApp || !x11)
        return;
    // Also while this desktop's own connection is lost: the judge hears of
    // every key still, and can tell no time of any.
    if (!d->returns) {
        d->returns = std::make_unique<KeyFilter>(d->display);
        qApp->installNativeEventFilter(d->returns.get());
    }
    if (!d->returns->knowsReturnKeys() && x11->display())
        d->returns->learnReturnKeys(x11->display());
    d->returns->add(window, std::move(judge));
}

void X11PopupDesktop::readQueuedEventsLater() const
{
    // A round trip reads whatever the server had sent into the library's
    // queue, where the socket notifier no longer sees it: without this the
    // user's latest press would wait there, unread, until the next event.
    if (d->display && !ownDisplay::lost(d->display) && XEventsQueued(d->display, QueuedAlready) > 0)
        QTimer::singleShot(0, const_cast<X11PopupDesktop *>(this), &X11PopupDesktop::readEvents);
}

} // namespace solvane
