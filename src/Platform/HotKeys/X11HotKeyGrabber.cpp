/*
 * Implements hot keys as key grabs on the root window. Setup uses an Xlib display, and grab
 * requests go through its xcb connection. connect() opens the display, turns on detectable
 * auto-repeat, finds which Mod bits Alt, Super and Num Lock occupy, and hooks readEvents() to the
 * socket and to the loop's check before waiting. grab() resolves keysym and modifiers to a keycode
 * and mask, grabs all four lock variants, and records the id only on success. ungrab() forgets the
 * id and releases the server grabs once no other id uses that keycode and mask. readEvents()
 * reports presses to every matching id and rebuilds the connection and its grabs when the server
 * drops it.
 */
#include "Platform/HotKeys/X11HotKeyGrabber.h"

#include "Platform/X11/OwnDisplay.h"
#include "Platform/X11/QueuedEvents.h"

#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace solvane {

namespace {

// A keycode and core modifier mask. Ids that share the same pair share one set of server grabs.
struct Grab
{
    unsigned keycode = 0;
    unsigned mask = 0;
};

} // namespace

struct X11HotKeyGrabber::Impl
{
    Display *display = nullptr;
    xcb_connection_t *connection = nullptr;
    Window root = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    Pressed pressed;
    // These defaults hold until readModifierMasks finds the actual bits, and they stay if a key is
    // absent from the modifier map.
    unsigned altMask = Mod1Mask;
    unsigned superMask = Mod4Mask;
    unsigned numLockMask = Mod2Mask;
    std::map<uint32_t, Grab> grabs;
    // The grabbed key that is down, so auto-repeat does not press it again.
    unsigned heldKeycode = 0;

    void readModifierMasks();
    KeyCode keycodeFor(KeySym keysym) const;
    unsigned maskFor(ModifierFlags modifiers) const;
    // Makes the combination match with neither lock, Caps Lock, Num Lock, or both held. ungrabAll
    // relies on this order when given a count.
    std::vector<unsigned> lockVariants() const { return {0u, unsigned(LockMask), numLockMask, LockMask | numLockMask}; }
    int grabAll(const Grab &grab);
    void ungrabAll(const Grab &grab, size_t variants);
    bool stillGrabbed(const Grab &grab) const;
    bool connect();
    void readEvents();
};

void X11HotKeyGrabber::Impl::readModifierMasks()
{
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode super = XKeysymToKeycode(display, XK_Super_L);
    // Only the Mod1–Mod5 rows are scanned, because Shift, Lock and Control have fixed bits. A row
    // index becomes a bit: Num Lock found in row Mod2MapIndex (4) gives 1 << 4, which is Mod2Mask.
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            // The map holds max_keypermod keycodes per modifier row, padded with 0.
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code == 0)
                continue;
            if (code == numLock)
                numLockMask = 1u << modifier;
            if (code == alt)
                altMask = 1u << modifier;
            if (code == super)
                superMask = 1u << modifier;
        }
    }
    XFreeModifiermap(map);
}

// The key that gives the keysym unshifted, so "<" is the ISO key and not
// Shift+comma; otherwise any key that has it (digits on layouts that shift
// them).
KeyCode X11HotKeyGrabber::Impl::keycodeFor(KeySym keysym) const
{
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    // The first keycode whose group-0, level-0 symbol matches wins. Otherwise Xlib picks a key
    // with the symbol at any level, and 0 means none, which grab() reports as keyNotOnKeyboard.
    for (int code = minCode; code <= maxCode; ++code) {
        if (XkbKeycodeToKeysym(display, KeyCode(code), 0, 0) == keysym)
            return KeyCode(code);
    }
    return XKeysymToKeycode(display, keysym);
}

unsigned X11HotKeyGrabber::Impl::maskFor(ModifierFlags modifiers) const
{
    unsigned mask = 0;
    // Shift and Control use their fixed core bits, while Alt and Super use the bits
    // readModifierMasks found.
    if (modifiers & ModifierFlag::shift)
        mask |= ShiftMask;
    if (modifiers & ModifierFlag::control)
        mask |= ControlMask;
    if (modifiers & ModifierFlag::alt)
        mask |= altMask;
    if (modifiers & ModifierFlag::super)
        mask |= superMask;
    return mask;
}

int X11HotKeyGrabber::Impl::grabAll(const Grab &grab)
{
    const auto variants = lockVariants();
    std::vector<xcb_void_cookie_t> cookies;
    for (unsigned variant : variants) {
        // Checked requests make each refusal come back as an error on its own cookie rather than
        // as an asynchronous error event. All four are sent before any is checked.
        cookies.push_back(xcb_grab_key_checked(connection, 1, xcb_window_t(root), uint16_t(grab.mask | variant),
                                               xcb_keycode_t(grab.keycode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    int status = 0;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            // Keeps the first error code. If two variants come back BadAccess (10), the result is
            // 10.
            if (status == 0)
                status = error->error_code;
            free(error);
        }
    }
    // Refused in some variant: release the others, unless an earlier
    // registration of ours holds the same combination.
    if (status != 0 && !stillGrabbed(grab))
        ungrabAll(grab, variants.size());
    // 0 means all four variants were granted.
    return status;
}

// `count` releases that many variants from the front of lockVariants(), at most four.
void X11HotKeyGrabber::Impl::ungrabAll(const Grab &grab, size_t count)
{
    const auto variants = lockVariants();
    for (size_t i = 0; i < count && i < variants.size(); ++i)
        xcb_ungrab_key(connection, xcb_keycode_t(grab.keycode), xcb_window_t(root), uint16_t(grab.mask | variants[i]));
    // Ungrab requests expect no reply, so they are flushed here to reach the server now.
    xcb_flush(connection);
}

bool X11HotKeyGrabber::Impl::stillGrabbed(const Grab &grab) const
{
    // Looks only at recorded grabs. In grabAll the new grab is not recorded yet, and ungrab erases
    // its id first, so only other ids count.
    for (const auto &[id, other] : grabs) {
        if (other.keycode == grab.keycode && other.mask == grab.mask)
            return true;
    }
    return false;
}

// Opens the connection and reads its events as they come (on this, the main,
// thread).
bool X11HotKeyGrabber::Impl::connect()
{
    display = ownDisplay::open();
    if (!display)
        return false;
    connection = XGetXCBConnection(display);
    root = DefaultRootWindow(display);
    // Held keys then repeat as presses only, which readEvents() skips.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    readModifierMasks();
    notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { readEvents(); });
    // Events Xlib has already read into its queue do not make the socket readable again. This
    // check looks only at that queue, since QueuedAlready reads nothing new, and runs readEvents()
    // for them before the loop waits.
    readQueuedBeforeWaiting(
        notifier.get(), [this] { return display && !ownDisplay::lost(display) && XEventsQueued(display, QueuedAlready) > 0; },
        [this] { readEvents(); });
    return true;
}

void X11HotKeyGrabber::Impl::readEvents()
{
    if (display && ownDisplay::lost(display)) {
        // The server closed the connection (another client killed it), and
        // our grabs went with it: they are made again on another.
        notifier.reset();
        ownDisplay::close(display);
        display = nullptr;
        // The release of the held key would have come on the old connection, so the hold is
        // forgotten.
        heldKeycode = 0;
        if (!connect())
            return;
        // Every recorded grab is requested again. A refusal here leaves the entry recorded and its
        // status unreported.
        for (const auto &[id, grab] : grabs)
            grabAll(grab);
    }
    // XPending flushes and reads the socket. The loop stops once nothing is queued or the
    // connection is lost.
    while (display && !ownDisplay::lost(display) && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            // Updates Xlib's copy of the keyboard mapping after a layout change.
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        if (event.type == KeyRelease) {
            if (event.xkey.keycode == heldKeycode)
                heldKeycode = 0;
            continue;
        }
        if (event.type != KeyPress)
            continue;
        // With detectable auto-repeat no release comes between repeats, so a repeat arrives as
        // another press of the held keycode and is skipped.
        if (event.xkey.keycode == heldKeycode)
            continue; // auto-repeat of a hot key still held
        heldKeycode = event.xkey.keycode;
        // Caps Lock and Num Lock bits fall out here. For example, a state of ControlMask |
        // LockMask becomes ControlMask, which matches the grab recorded with Control alone.
        const unsigned relevant = ShiftMask | ControlMask | altMask | superMask;
        const unsigned state = event.xkey.state & relevant;
        // The ids are collected before any callback runs, so a callback that grabs or ungrabs does
        // not change the map during this loop.
        std::vector<uint32_t> ids;
        for (const auto &[id, grab] : grabs) {
            if (grab.keycode == event.xkey.keycode && grab.mask == state)
                ids.push_back(id);
        }
        for (uint32_t id : ids) {
            if (pressed)
                pressed(id);
        }
    }
    // A loss found during the loop is handled by running readEvents() again from a zero-delay
    // timer. The timer's context is the notifier, so the call is dropped if the notifier is
    // destroyed first.
    if (display && ownDisplay::lost(display))
        QTimer::singleShot(0, notifier.get(), [this] { readEvents(); });
}

X11HotKeyGrabber::X11HotKeyGrabber()
    : d(std::make_unique<Impl>())
{
}

X11HotKeyGrabber::~X11HotKeyGrabber()
{
    // The notifier goes before the display, so nothing is left watching a closed socket.
    d->notifier.reset();
    ownDisplay::close(d->display);
}

Result<Unit, int> X11HotKeyGrabber::install(Pressed pressed)
{
    // The callback is replaced even when already connected; a second install keeps the existing
    // connection.
    d->pressed = std::move(pressed);
    if (d->display)
        return Unit{};
    if (!d->connect())
        return HotKeyStatus::noDisplay;
    return Unit{};
}

Result<Unit, int> X11HotKeyGrabber::grab(uint32_t id, HotKey key)
{
    if (!d->display)
        return HotKeyStatus::noDisplay;
    const KeyCode keycode = d->keycodeFor(KeySym(key.keysym));
    // keycodeFor gave 0, so no key on the keyboard types this keysym.
    if (keycode == 0)
        return HotKeyStatus::keyNotOnKeyboard;
    const Grab grab{keycode, d->maskFor(key.modifiers)};
    if (const int status = d->grabAll(grab); status != 0) {
        // The checks above may have read events or hit a lost connection. Running the loop now
        // handles them instead of waiting for new socket activity.
        d->readEvents();
        return status;
    }
    // The id is recorded only after all variants were granted.
    d->grabs[id] = grab;
    d->readEvents();
    return Unit{};
}

void X11HotKeyGrabber::ungrab(uint32_t id)
{
    const auto it = d->grabs.find(id);
    if (it == d->grabs.end())
        return;
    const Grab grab = it->second;
    d->grabs.erase(it);
    // The server grabs stay while another id still uses the same keycode and mask.
    if (!d->stillGrabbed(grab))
        d->ungrabAll(grab, d->lockVariants().size());
}

} // namespace solvane
