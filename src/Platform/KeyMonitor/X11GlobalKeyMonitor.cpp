#include "Platform/KeyMonitor/X11GlobalKeyMonitor.h"

#include "Platform/X11/QueuedEvents.h"

#include "Foundation/Log.h"
#include "Foundation/SyntheticInputMarker.h"
#include "Platform/X11/OwnDisplay.h"
#include "Platform/X11/XTestKeyboard.h"

#include <QSocketNotifier>
#include <array>
#include <bitset>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace solvane {

namespace {

// What a key does for the monitor, from the first keysym of its keycode.
enum class KeyRole : uint8_t { other, lock, shift, control, alt, super };

KeyRole roleOf(KeySym sym)
{
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return KeyRole::shift;
    case XK_Control_L:
    case XK_Control_R:
        return KeyRole::control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch:
        return KeyRole::alt;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return KeyRole::super;
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
    case XK_Scroll_Lock:
        return KeyRole::lock;
    default:
        return KeyRole::other;
    }
}

ModifierFlags flagOf(KeyRole role)
{
    switch (role) {
    case KeyRole::shift:
        return ModifierFlag::shift;
    case KeyRole::control:
        return ModifierFlag::control;
    case KeyRole::alt:
        return ModifierFlag::alt;
    case KeyRole::super:
        return ModifierFlag::super;
    default:
        return 0;
    }
}

} // namespace

struct X11GlobalKeyMonitor::Impl
{
    Display *display = nullptr;
    int xiOpcode = 0;
    int xtestKeyboard = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    FlagsChanged flagsChanged;
    KeyDown keyDown;
    // Role of every keycode; rebuilt when the keyboard mapping changes.
    std::array<KeyRole, 256> roles{};
    // Which modifier keys are down. Only modifier keys are ever recorded.
    std::bitset<256> modifiersDown;
    ModifierFlags flags = 0;
    bool resyncPending = false;

    Log log{QStringLiteral("shortcuts")};

    bool open();
    void close();
    void watch();
    void reopenIfLost();
    void loadRoles();
    void syncFromKeymap();
    ModifierFlags computeFlags() const;
    void readEvents();
    void handleRaw(const XIRawEvent *event, bool press);
};

bool X11GlobalKeyMonitor::Impl::open()
{
    display = ownDisplay::open();
    if (!display) {
        log.error("X11GlobalKeyMonitor: cannot open the display — no key monitoring");
        return false;
    }
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success) {
        log.error("X11GlobalKeyMonitor: XInput2 is not available — no key monitoring");
        close();
        return false;
    }
    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(maskBits, XI_RawKeyPress);
    XISetMask(maskBits, XI_RawKeyRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(maskBits);
    mask.mask = maskBits;
    // The XTest device can come and go (its id is looked up again then).
    unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchyBits, XI_HierarchyChanged);
    XIEventMask masks[2] = {mask, {XIAllDevices, int(sizeof(hierarchyBits)), hierarchyBits}};
    XISelectEvents(display, DefaultRootWindow(display), masks, 2);
    loadRoles();
    xtestKeyboard = xtestKeyboardDevice(display);
    syncFromKeymap();
    XFlush(display);
    return true;
}

void X11GlobalKeyMonitor::Impl::close()
{
    notifier.reset();
    if (display) {
        ownDisplay::close(display);
        display = nullptr;
    }
    modifiersDown.reset();
    flags = 0;
}

// Reads the connection's events as they come, on this (the main) thread.
void X11GlobalKeyMonitor::Impl::watch()
{
    notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { readEvents(); });
    readQueuedBeforeWaiting(
        notifier.get(), [this] { return display && !ownDisplay::lost(display) && XEventsQueued(display, QueuedAlready) > 0; },
        [this] { readEvents(); });
}

// The server closed the connection (another client killed it): the monitor
// goes on with another, and reports the modifiers as they are now.
void X11GlobalKeyMonitor::Impl::reopenIfLost()
{
    if (!display || !ownDisplay::lost(display))
        return;
    const ModifierFlags before = flags;
    log.notice("X11GlobalKeyMonitor: the display connection was closed by the server; opening another");
    close();
    if (!open())
        return;
    watch();
    // What changed meanwhile was not seen as it happened: it reads as a key
    // of its own (no tap), then as the modifiers now.
    if (flags != before) {
        if (keyDown)
            keyDown();
        if (flagsChanged)
            flagsChanged(flags, 0);
    }
    readEvents();
}

void X11GlobalKeyMonitor::Impl::loadRoles()
{
    roles.fill(KeyRole::other);
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym *syms = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    if (!syms)
        return;
    for (int code = minCode; code <= maxCode && code < 256; ++code) {
        // A key is a modifier when any of its keysyms is one (some layouts
        // put the modifier on a second level).
        KeyRole role = KeyRole::other;
        for (int level = 0; level < perCode && role == KeyRole::other; ++level)
            role = roleOf(syms[(code - minCode) * perCode + level]);
        roles[size_t(code)] = role;
    }
    XFree(syms);
}

void X11GlobalKeyMonitor::Impl::syncFromKeymap()
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    modifiersDown.reset();
    for (size_t code = 0; code < 256; ++code) {
        const KeyRole role = roles[code];
        if (role != KeyRole::other && role != KeyRole::lock && (keys[code / 8] & (1 << (code % 8))))
            modifiersDown.set(code);
    }
    flags = computeFlags();
}

ModifierFlags X11GlobalKeyMonitor::Impl::computeFlags() const
{
    ModifierFlags result = 0;
    if (modifiersDown.none())
        return result;
    for (size_t code = 0; code < 256; ++code) {
        if (modifiersDown.test(code))
            result |= flagOf(roles[code]);
    }
    return result;
}

void X11GlobalKeyMonitor::Impl::readEvents()
{
    while (display && !ownDisplay::lost(display) && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            loadRoles();
            continue;
        }
        if (event.type != GenericEvent || event.xcookie.extension != xiOpcode)
            continue;
        if (!XGetEventData(display, &event.xcookie))
            continue;
        const int type = event.xcookie.evtype;
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease)
            handleRaw(static_cast<const XIRawEvent *>(event.xcookie.data), type == XI_RawKeyPress);
        else if (type == XI_HierarchyChanged)
            xtestKeyboard = xtestKeyboardDevice(display);
        XFreeEventData(display, &event.xcookie);
    }
    reopenIfLost();
}

void X11GlobalKeyMonitor::Impl::handleRaw(const XIRawEvent *event, bool press)
{
    if (event->sourceid == xtestKeyboard && SyntheticInputMarker::isInjecting()) {
        // Our own copy/paste chord: not the user's. Once the injection is
        // over, re-read the real state in case the user's keys changed meanwhile.
        resyncPending = true;
        return;
    }
    if (resyncPending) {
        resyncPending = false;
        const ModifierFlags before = flags;
        syncFromKeymap();
        if (flags != before && flagsChanged)
            flagsChanged(flags, double(event->time) / 1000.0);
    }
    const int code = event->detail;
    if (code < 0 || code > 255)
        return;
    const KeyRole role = roles[size_t(code)];
    if (role == KeyRole::lock)
        return;
    if (role == KeyRole::other) {
        if (press && keyDown)
            keyDown();
        return;
    }
    modifiersDown.set(size_t(code), press);
    const ModifierFlags now = computeFlags();
    if (now == flags)
        return;
    flags = now;
    if (flagsChanged)
        flagsChanged(flags, double(event->time) / 1000.0);
}

X11GlobalKeyMonitor::X11GlobalKeyMonitor()
    : d(std::make_unique<Impl>())
{
}

X11GlobalKeyMonitor::~X11GlobalKeyMonitor()
{
    stop();
}

bool X11GlobalKeyMonitor::start(FlagsChanged flagsChanged, KeyDown keyDown)
{
    d->flagsChanged = std::move(flagsChanged);
    d->keyDown = std::move(keyDown);
    if (d->display)
        return true;
    if (!d->open())
        return false;
    d->watch();
    d->readEvents();
    return true;
}

void X11GlobalKeyMonitor::stop()
{
    d->close();
    d->flagsChanged = nullptr;
    d->keyDown = nullptr;
}

void X11GlobalKeyMonitor::readPending()
{
    d->readEvents();
}

bool X11GlobalKeyMonitor::isMonitoring() const
{
    return d->display != nullptr;
}

} // namespace solvane
