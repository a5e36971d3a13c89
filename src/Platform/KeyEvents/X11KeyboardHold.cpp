#include "Platform/KeyEvents/X11KeyboardHold.h"

#include "Foundation/CancellationToken.h"
#include "Foundation/Log.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QThreadPool>
#include <QWindow>
#include <QtConcurrent/QtConcurrent>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace solvane {

namespace {

constexpr char markerName[] = "_SOLVANE_KEYS_HANDED_OVER";

bool isKey(uint8_t kind)
{
    return kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE;
}

} // namespace

struct X11KeyboardHold::Impl final : public QAbstractNativeEventFilter
{
    enum class State { idle, taking, held, suspended, failed };

    std::shared_ptr<Clock> clock;
    Duration limit{};
    xcb_connection_t *c = nullptr;
    xcb_window_t root = XCB_NONE;
    // The window the grab is made on; keys the grab takes are reported there.
    std::atomic<xcb_window_t> grabWindow{XCB_NONE};
    std::atomic<xcb_atom_t> marker{XCB_NONE};
    // Blocking round trips wait here, never on the main thread nor behind
    // other work in the shared pool.
    QThreadPool waiter;
    Log log{QStringLiteral("shortcuts")};

    // Shared with the thread that suspends the hold around our own keys.
    mutable std::mutex mutex;
    State state = State::idle;
    quint64 generation = 0;

    // Main thread only. The keys held, as the server reported them; kept in
    // memory until handed over or dropped, never anywhere else.
    std::vector<xcb_key_press_event_t> keys;
    bool forwarding = false;
    xcb_window_t forwardTo = XCB_NONE;
    quint32 markerSerial = 0;
    std::optional<CancellationSource> limitTimer;
    std::optional<CancellationSource> forwardTimer;
    std::weak_ptr<Impl> self;

    ~Impl() override
    {
        if (qApp)
            qApp->removeNativeEventFilter(this);
        waiter.waitForDone();
    }

    State current() const
    {
        std::lock_guard lock(mutex);
        return state;
    }

    static bool holding(State state)
    {
        return state == State::taking || state == State::held || state == State::suspended;
    }

    // Ends the hold's state; returns what it was.
    State end()
    {
        std::lock_guard lock(mutex);
        const State was = state;
        state = State::idle;
        ++generation;
        return was;
    }

    // Blocking. The grab is made on the window that has the focus: a grab
    // there moves no focus, so the application in front is not told it lost
    // the keyboard (toolkits take that as losing the focus, and their
    // accessibility then reports no focused field). Without a focused window
    // of its own, or when that window cannot be grabbed, the root window.
    uint8_t grab()
    {
        const xcb_window_t window = grabTarget();
        return grabStatus(window, requestGrab(window));
    }

    xcb_window_t grabTarget() const
    {
        const xcb_window_t window = grabWindow.load();
        return window == XCB_NONE ? root : window;
    }

    xcb_grab_keyboard_cookie_t requestGrab(xcb_window_t window)
    {
        return xcb_grab_keyboard(c, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }

    // Blocking: the answer to a grab requested on `window`, and when that
    // window cannot be grabbed, to a grab on the root window.
    uint8_t grabStatus(xcb_window_t window, xcb_grab_keyboard_cookie_t cookie)
    {
        uint8_t status = grabReply(cookie);
        if (status == XCB_GRAB_STATUS_NOT_VIEWABLE && window != root) {
            grabWindow.store(root);
            status = grabReply(requestGrab(root));
        }
        return status;
    }

    uint8_t grabReply(xcb_grab_keyboard_cookie_t cookie)
    {
        xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(c, cookie, nullptr);
        const uint8_t status = reply ? reply->status : uint8_t(XCB_GRAB_STATUS_INVALID_TIME);
        std::free(reply);
        return status;
    }

    // Blocking. After a suspension, with `status` the answer to the first
    // grab: another program's momentary grab (one probing for secure input)
    // may be in the way for a moment, so a few tries, a few milliseconds
    // apart; the focus has not moved meanwhile, the same window as before.
    void retake(uint8_t status, quint64 suspendedGeneration)
    {
        for (int attempt = 1; attempt < 5; ++attempt) {
            if (status != XCB_GRAB_STATUS_ALREADY_GRABBED && status != XCB_GRAB_STATUS_FROZEN)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            status = grab();
        }
        const bool ok = status == XCB_GRAB_STATUS_SUCCESS;
        {
            std::lock_guard lock(mutex);
            if (state == State::suspended && generation == suspendedGeneration) {
                state = ok ? State::held : State::failed;
                return;
            }
        }
        // Released or handed over meanwhile: nobody wants this grab.
        if (ok)
            ungrab();
    }

    // Blocking: the window with the focus now, as the grab's window.
    void findGrabWindow(xcb_get_input_focus_cookie_t cookie)
    {
        xcb_window_t window = root;
        if (xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, cookie, nullptr)) {
            // None and PointerRoot (1) are no window.
            if (reply->focus != XCB_NONE && reply->focus != XCB_INPUT_FOCUS_POINTER_ROOT)
                window = reply->focus;
            std::free(reply);
        }
        grabWindow.store(window);
    }

    void ungrab()
    {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }

    void sendKeys()
    {
        for (xcb_key_press_event_t key : keys) {
            key.event = forwardTo;
            key.child = XCB_NONE;
            key.event_x = 0;
            key.event_y = 0;
            key.same_screen = 1;
            // No mask: the event goes to the window's own client, us.
            xcb_send_event(c, 0, forwardTo, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&key));
        }
        keys.clear();
    }

    // False when no marker can be sent (its atom is not known yet).
    bool sendMarker()
    {
        const xcb_atom_t atom = marker.load();
        if (atom == XCB_NONE)
            return false;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = forwardTo;
        message.type = atom;
        message.data.data32[0] = ++markerSerial;
        xcb_send_event(c, 0, forwardTo, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        return true;
    }

    void stopForwarding()
    {
        forwarding = false;
        forwardTo = XCB_NONE;
        keys.clear();
        if (forwardTimer)
            forwardTimer->cancel();
        forwardTimer.reset();
    }

    void markerArrived(quint32 serial)
    {
        if (!forwarding || serial != markerSerial)
            return;
        if (keys.empty()) {
            stopForwarding();
            return;
        }
        // Typed while the hand-over travelled: sent after the others.
        sendKeys();
        if (!sendMarker())
            stopForwarding();
        xcb_flush(c);
    }

    static bool ownsWindow(xcb_window_t window)
    {
        const auto windows = QGuiApplication::allWindows();
        return std::any_of(windows.begin(), windows.end(),
                           [window](QWindow *own) { return own->handle() && xcb_window_t(own->winId()) == window; });
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t kind = event->response_type & 0x7f;
        const bool synthetic = event->response_type & 0x80;
        if (isKey(kind)) {
            if (synthetic)
                return false; // our own hand-over, for the toolkit
            const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
            if (forwarding || holding(current())) {
                // Reported to the grab's window (another application's,
                // the root, or ours when the pill had the focus), or to
                // ours while a hand-over travels.
                if (forwarding || key->event == root || key->event == grabWindow.load()) {
                    keys.push_back(*key);
                    return true;
                }
                return false;
            }
            // Only a grab of ours reports keys to the root window on this
            // connection: late ones, after a release, are dropped. Keys for
            // another application's window came from a grab of ours too.
            return key->event == root || (key->event == grabWindow.load() && !ownsWindow(key->event));
        }
        if (kind == XCB_CLIENT_MESSAGE) {
            const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
            const xcb_atom_t atom = marker.load();
            if (atom != XCB_NONE && client->type == atom && client->format == 32) {
                markerArrived(client->data.data32[0]);
                return true;
            }
        }
        return false;
    }
};

namespace {

using Impl = X11KeyboardHold::Impl;

QCoro::Task<void> awaitGrab(std::weak_ptr<Impl> weak, QFuture<uint8_t> answer, quint64 generation)
{
    const uint8_t status = co_await answer;
    auto d = weak.lock();
    if (!d)
        co_return;
    bool refused = false;
    {
        std::lock_guard lock(d->mutex);
        if (d->generation != generation || d->state != Impl::State::taking)
            co_return;
        refused = status != XCB_GRAB_STATUS_SUCCESS;
        d->state = refused ? Impl::State::failed : Impl::State::held;
    }
    if (refused) {
        d->keys.clear();
        d->log.notice("keyboard hold refused (status {}): typing goes where the focus is", int(status));
    }
}

QCoro::Task<void> expireAfter(std::weak_ptr<Impl> weak, std::shared_ptr<Clock> clock, Duration limit,
                              CancellationToken token, bool forward)
{
    const bool slept = co_await clock->sleep(limit, token);
    auto d = weak.lock();
    if (!slept || token.isCancelled() || !d)
        co_return;
    if (forward) {
        d->stopForwarding();
        co_return;
    }
    if (Impl::holding(d->end())) {
        d->log.notice("keyboard hold ran out unclaimed; its keys are dropped");
        d->keys.clear();
        d->ungrab();
    }
}

} // namespace

X11KeyboardHold::X11KeyboardHold(std::shared_ptr<Clock> clock, Duration limit)
    : d(std::make_shared<Impl>())
{
    d->self = d;
    d->clock = std::move(clock);
    d->limit = limit;
    d->waiter.setMaxThreadCount(1);
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    d->c = x11 ? x11->connection() : nullptr;
    if (!d->c || xcb_connection_has_error(d->c)) {
        d->c = nullptr;
        return;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(d->c)).data;
    d->root = screen ? screen->root : XCB_NONE;
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(d->c, 0, sizeof(markerName) - 1, markerName);
    xcb_flush(d->c);
    QFuture<void> lookUp = QtConcurrent::run(&d->waiter, [c = d->c, cookie, impl = d.get()] {
        if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
            impl->marker.store(reply->atom);
            std::free(reply);
        }
    });
    Q_UNUSED(lookUp); // the destructor waits for the pool
    qApp->installNativeEventFilter(d.get());
}

X11KeyboardHold::~X11KeyboardHold()
{
    if (d->c && Impl::holding(d->end()))
        d->ungrab();
}

void X11KeyboardHold::take()
{
    quint64 generation = 0;
    {
        std::lock_guard lock(d->mutex);
        if (Impl::holding(d->state))
            return;
        if (!d->c || d->root == XCB_NONE) {
            d->state = Impl::State::failed;
            return;
        }
        d->state = Impl::State::taking;
        generation = ++d->generation;
    }
    // A hand-over still travelling ends here: its keys go out now.
    if (d->forwarding) {
        d->sendKeys();
        d->stopForwarding();
    }
    d->keys.clear();
    // The question goes out now; the answers (where the focus is, then the
    // grab there) are awaited off the main thread.
    const xcb_get_input_focus_cookie_t focus = xcb_get_input_focus(d->c);
    xcb_flush(d->c);
    QFuture<uint8_t> answer = QtConcurrent::run(&d->waiter, [impl = d.get(), focus] {
        impl->findGrabWindow(focus);
        return impl->grab();
    });
    awaitGrab(d, answer, generation);
    if (d->limitTimer)
        d->limitTimer->cancel();
    d->limitTimer.emplace();
    expireAfter(d, d->clock, d->limit, d->limitTimer->token(), false);
}

void X11KeyboardHold::release()
{
    if (d->limitTimer)
        d->limitTimer->cancel();
    const Impl::State was = d->end();
    d->keys.clear();
    // A suspended hold has let go already; the thread resuming it sees the end.
    if (was == Impl::State::taking || was == Impl::State::held)
        d->ungrab();
}

void X11KeyboardHold::handOver(QWindow *window)
{
    if (d->limitTimer)
        d->limitTimer->cancel();
    const Impl::State was = d->end();
    if (!Impl::holding(was) || !window) {
        if (was == Impl::State::taking || was == Impl::State::held)
            d->ungrab();
        d->keys.clear();
        return;
    }
    d->forwarding = true;
    d->forwardTo = xcb_window_t(window->winId());
    // Held keys first, then the grab ends: keys typed from then on go to the
    // focused window behind them.
    d->sendKeys();
    if (was != Impl::State::suspended)
        xcb_ungrab_keyboard(d->c, XCB_CURRENT_TIME);
    if (!d->sendMarker()) {
        d->forwarding = false;
        d->forwardTo = XCB_NONE;
    }
    xcb_flush(d->c);
    if (d->forwarding) {
        if (d->forwardTimer)
            d->forwardTimer->cancel();
        d->forwardTimer.emplace();
        expireAfter(d, d->clock, forwardLimit, d->forwardTimer->token(), true);
    }
}

bool X11KeyboardHold::isHolding() const
{
    return Impl::holding(d->current());
}

bool X11KeyboardHold::isGrabbed() const
{
    return d->current() == Impl::State::held;
}

bool X11KeyboardHold::failed() const
{
    return d->current() == Impl::State::failed;
}

bool X11KeyboardHold::suspend()
{
    {
        std::lock_guard lock(d->mutex);
        if (d->state != Impl::State::taking && d->state != Impl::State::held)
            return false;
        d->state = Impl::State::suspended;
    }
    // Let go, and wait until the server has: our keys follow on another connection.
    xcb_ungrab_keyboard(d->c, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(d->c, xcb_get_input_focus(d->c), nullptr));
    return true;
}

void X11KeyboardHold::resume()
{
    quint64 generation = 0;
    {
        std::lock_guard lock(d->mutex);
        if (d->state != Impl::State::suspended)
            return;
        generation = d->generation;
    }
    d->retake(d->grab(), generation);
}

std::optional<bool> X11KeyboardHold::typeWhileHeld(const std::vector<std::pair<quint8, bool>> &keys)
{
    quint64 generation = 0;
    {
        std::lock_guard lock(d->mutex);
        if (!d->c || (d->state != Impl::State::taking && d->state != Impl::State::held))
            return std::nullopt;
        d->state = Impl::State::suspended;
        generation = d->generation;
    }
    // One batch on our connection, inside a grab of the server: the server
    // delivers synthetic keys as it runs their requests, so ours reach the
    // focused window while nothing is grabbed, and the keyboard grab is back
    // before the user's next key is dispatched. The server grab keeps other
    // clients out of the batch (without it the server may turn to another
    // client between two of our requests, and a key typed through it, XTest
    // from an on-screen keyboard or a typing tool, would reach the window);
    // the whole batch, its end included, is sent before we wait for
    // anything, so the server never waits on us while it is grabbed.
    xcb_grab_server(d->c);
    xcb_ungrab_keyboard(d->c, XCB_CURRENT_TIME);
    for (const auto &[code, pressed] : keys)
        xcb_test_fake_input(d->c, pressed ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    const xcb_window_t window = d->grabTarget();
    const xcb_grab_keyboard_cookie_t regrab = d->requestGrab(window);
    xcb_ungrab_server(d->c);
    d->retake(d->grabStatus(window, regrab), generation);
    return !xcb_connection_has_error(d->c);
}

} // namespace solvane
