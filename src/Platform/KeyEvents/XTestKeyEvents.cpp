#include "Platform/KeyEvents/XTestKeyEvents.h"

#include "Foundation/Deadline.h"
#include "Foundation/Log.h"
#include "Foundation/SyntheticInputMarker.h"
#include "Foundation/Worker.h"
#include "Platform/X11/OwnDisplay.h"

#include <QList>
#include <atomic>
#include <chrono>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

namespace solvane {

namespace {

enum class Attempt { typed, failed, held };

} // namespace

struct XTestKeyEvents::Display
{
    ::Display *display = nullptr;
    QList<KeyCode> modifierKeys;
    // Whether a connection is open, for the main thread to read.
    std::atomic<bool> isOpen{false};

    // Opens the connection: nothing when the server or its XTest extension
    // cannot be had.
    bool open()
    {
        display = ownDisplay::open();
        if (!display)
            return false;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor) || ownDisplay::lost(display)) {
            close();
            return false;
        }
        // Every key bound to a modifier (Shift, Lock excepted, Control, Mod1-5).
        modifierKeys.clear();
        if (XModifierKeymap *map = XGetModifierMapping(display)) {
            for (int modifier = 0; modifier < 8; ++modifier) {
                if (modifier == LockMapIndex || modifier == Mod2MapIndex) // Caps Lock, Num Lock stay on by design
                    continue;
                for (int k = 0; k < map->max_keypermod; ++k) {
                    const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
                    if (code)
                        modifierKeys << code;
                }
            }
            XFreeModifiermap(map);
        }
        isOpen = true;
        return true;
    }

    void close()
    {
        ownDisplay::close(display);
        display = nullptr;
        isOpen = false;
    }

    // The connection, opened again when the server closed the last one (a
    // client killed it): whatever it finds to read first shows that.
    ::Display *ready()
    {
        if (display && !ownDisplay::lost(display)) {
            pollfd readable{ConnectionNumber(display), POLLIN, 0};
            if (::poll(&readable, 1, 0) > 0)
                XEventsQueued(display, QueuedAfterReading);
        }
        if (display && ownDisplay::lost(display)) {
            Log(QStringLiteral("shortcuts")).notice("XTest: the display connection was closed by the server; opening another");
            close();
            open();
        }
        return display;
    }
};

XTestKeyEvents::XTestKeyEvents(std::shared_ptr<Clock> clock, std::shared_ptr<KeyboardHold> hold)
    : m_clock(std::move(clock))
    , m_hold(std::move(hold))
    , m_display(std::make_unique<Display>())
{
    m_display->open();
}

XTestKeyEvents::~XTestKeyEvents()
{
    m_display->close();
}

bool XTestKeyEvents::isValid() const
{
    return m_display->isOpen;
}

bool XTestKeyEvents::modifiersHeld()
{
    std::lock_guard lock(m_mutex);
    ::Display *display = m_display->ready();
    if (!display)
        return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (KeyCode code : m_display->modifierKeys) {
        if (keys[code / 8] & (1 << (code % 8)))
            return true;
    }
    return false;
}

bool XTestKeyEvents::inject(const KeyChord &chord)
{
    std::lock_guard lock(m_mutex);
    ::Display *display = m_display->ready();
    if (!display)
        return false;
    QList<KeyCode> modifiers;
    auto addModifier = [&](quint32 flag, KeySym sym) {
        if (chord.modifiers & flag)
            modifiers << XKeysymToKeycode(display, sym);
    };
    addModifier(ModifierFlag::control, XK_Control_L);
    addModifier(ModifierFlag::shift, XK_Shift_L);
    addModifier(ModifierFlag::alt, XK_Alt_L);
    addModifier(ModifierFlag::super, XK_Super_L);
    const KeyCode key = XKeysymToKeycode(display, KeySym(chord.keysym));
    if (!key || modifiers.contains(0))
        return false;

    SyntheticInputMarker::Scope marker;
    if (m_hold) {
        std::vector<std::pair<quint8, bool>> events;
        for (KeyCode code : modifiers)
            events.emplace_back(quint8(code), true);
        events.emplace_back(quint8(key), true);
        events.emplace_back(quint8(key), false);
        for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
            events.emplace_back(quint8(*it), false);
        // While the user's keys are held, the hold sends ours itself, so
        // that none of theirs reaches the window in between.
        if (const auto typed = m_hold->typeWhileHeld(events))
            return *typed;
    }
    const bool suspended = m_hold && m_hold->suspend();
    bool ok = true;
    // Runs on the worker: a chord's events sent apart wait there.
    auto send = [&](KeyCode code, bool press) {
        ok = XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime) && ok;
        if (chord.apartMs > 0) {
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(chord.apartMs));
        }
    };
    for (KeyCode code : modifiers)
        send(code, true);
    send(key, true);
    send(key, false);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        send(*it, false);
    XSync(display, False);
    if (suspended)
        m_hold->resume();
    // Lost on the way: the keys may not all have gone out.
    return ok && !ownDisplay::lost(display);
}

QCoro::Task<Result<Unit, KeyEventError>> XTestKeyEvents::post(KeyChord chord, CancellationToken token)
{
    if (!isValid())
        co_return KeyEventError::unavailable;
    // A held Alt or Super would turn our chord into another shortcut: wait
    // for the user to let go, up to the limit. The look at the keyboard and
    // the chord share one trip to the worker, so a chord typed with no
    // modifier held costs a single hop.
    const Deadline release(m_clock, modifierReleaseLimit);
    for (;;) {
        if (token.isCancelled())
            co_return KeyEventError::cancelled;
        const bool waitedEnough = release.passed();
        const Attempt attempt = co_await runOnWorker([this, chord, waitedEnough] {
            if (!waitedEnough && modifiersHeld())
                return Attempt::held;
            return inject(chord) ? Attempt::typed : Attempt::failed;
        });
        if (attempt == Attempt::typed)
            co_return Unit{};
        if (attempt == Attempt::failed)
            co_return KeyEventError::failed;
        const bool slept = co_await m_clock->sleep(modifierPollInterval, token);
        if (!slept)
            co_return KeyEventError::cancelled;
    }
}

} // namespace solvane
