#include "Platform/DesktopEffects/X11PointerMonitor.h"

#include "Platform/X11/OwnDisplay.h"
#include "Platform/X11/QueuedEvents.h"

#include <QList>
#include <QPointer>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace solvane {

struct X11PointerMonitor::Impl
{
    Display *display = nullptr;
    int xiOpcode = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    bool pointer(QPoint &at) const
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int buttons = 0;
        if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &buttons))
            return false;
        at = QPoint(x, y);
        return true;
    }
};

X11PointerMonitor::X11PointerMonitor(QObject *parent)
    : PointerMonitor(parent)
    , d(std::make_unique<Impl>())
{
}

X11PointerMonitor::~X11PointerMonitor()
{
    stop();
}

bool X11PointerMonitor::isRunning() const
{
    return d->display != nullptr;
}

void X11PointerMonitor::start()
{
    if (d->display)
        return;
    Display *dpy = ownDisplay::open();
    if (!dpy)
        return;
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &d->xiOpcode, &event, &error)
        || XIQueryVersion(dpy, &major, &minor) != Success) {
        ownDisplay::close(dpy);
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    // A round trip, so that a move made once start() has returned is
    // reported, whichever client makes it.
    XSync(dpy, False);
    d->display = dpy;
    d->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &X11PointerMonitor::readEvents);
    readQueuedBeforeWaiting(
        d->notifier.get(),
        [impl = d.get()] { return impl->display && !ownDisplay::lost(impl->display) && XEventsQueued(impl->display, QueuedAlready) > 0; },
        [this] { readEvents(); });
    readQueuedLater();
}

void X11PointerMonitor::readQueuedLater()
{
    // A round trip (the sync above, a pointer query) can read events into
    // the connection's own queue, where the socket no longer shows them.
    if (d->display && !ownDisplay::lost(d->display) && XEventsQueued(d->display, QueuedAlready) > 0)
        QMetaObject::invokeMethod(this, &X11PointerMonitor::readEvents, Qt::QueuedConnection);
}

void X11PointerMonitor::stop()
{
    d->notifier.reset();
    ownDisplay::close(d->display);
    d->display = nullptr;
}

void X11PointerMonitor::readEvents()
{
    // The pointer's place is asked once for all the motion read here: a
    // moving mouse sends hundreds of raw events a second.
    bool motion = false;
    QList<QPoint> presses;
    Display *dpy = d->display;
    while (dpy && !ownDisplay::lost(dpy) && XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type != GenericEvent || event.xcookie.extension != d->xiOpcode)
            continue;
        if (!XGetEventData(dpy, &event.xcookie))
            continue;
        const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
        if (event.xcookie.evtype == XI_RawMotion) {
            motion = true;
        } else if (event.xcookie.evtype == XI_RawButtonPress && (raw->detail == 1 || raw->detail == 3)) {
            QPoint at;
            if (d->pointer(at))
                presses << at;
        }
        XFreeEventData(dpy, &event.xcookie);
    }
    // The server closed the connection (another client killed it): the
    // monitor goes on with another.
    if (dpy && ownDisplay::lost(dpy)) {
        stop();
        start();
    }
    // A handler may stop the monitor: nothing more is reported then.
    QPointer<X11PointerMonitor> self(this);
    for (const QPoint &press : std::as_const(presses)) {
        if (!self || !d->display)
            return;
        emit pressed(press);
    }
    QPoint at;
    if (self && motion && d->display && d->pointer(at))
        emit moved(at);
    if (self)
        readQueuedLater();
}

} // namespace solvane
