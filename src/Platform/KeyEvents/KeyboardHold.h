#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

class QWindow;

namespace solvane {

// Keeps what the user types away from the application in front, from a tap
// of the gesture key until our pill can take the typing: while held, every
// key goes to us and waits, in order; nothing reaches another window.
//
// The keys held are kept in memory only until they are handed over or given
// back to the window they were typed in; they are never stored or logged.
//
// Main thread, except suspend(), resume() and typeWhileHeld().
class KeyboardHold
{
public:
    virtual ~KeyboardHold() = default;

    // Takes the keyboard. Returns at once; the answer comes later (another
    // program holding the keyboard makes it fail: see failed()). Taking it
    // again while held does nothing. A hold that is neither handed over nor
    // released ends by itself after a while, as release() does.
    virtual void take() = 0;
    // The gesture key is down, and its release may be a tap that takes the
    // hold: get ready to take it the moment the key is let go, before the
    // main thread has seen the release, so that no key typed right after
    // slips past. Another key pressed first calls it off, and so does
    // release(); take() after the release finds the hold taken. By default
    // nothing: the hold is taken at take().
    virtual void prepare() {}
    // Lets go (or calls a prepared take off); the keys held go to the window
    // with the keyboard focus, in the order typed and before any key typed
    // afterwards, as if no hold had been taken.
    virtual void release() = 0;
    // Lets go and gives the keys held to `window`, one of ours that holds
    // the keyboard focus: they reach it in the order typed, before any key
    // typed afterwards. Without a hold it does nothing.
    virtual void handOver(QWindow *window) = 0;
    // Taken (or being taken) and neither released, handed over nor refused.
    virtual bool isHolding() const = 0;
    // The last take was refused or could not be made.
    virtual bool failed() const = 0;
    // Any thread, blocking (call it off the main thread): whether a grab of
    // the keyboard found now is this hold's own. The hold counts as ended at
    // release() or handOver(), while its let-go reaches the server a moment
    // later: waits for a let-go under way to have reached it, up to
    // `within`, then returns whether the hold holds. By default at once.
    virtual bool holdingOnceLetGo(std::chrono::milliseconds within)
    {
        Q_UNUSED(within);
        return isHolding();
    }

    // Any thread, blocking (call them off the main thread): our own synthetic
    // keys must reach the focused window, so the hold lets go of the keyboard
    // for them and takes it again afterwards. suspend() returns whether there
    // was a hold to suspend; resume() after a suspend() that returned true.
    virtual bool suspend() = 0;
    virtual void resume() = 0;
    // Any thread, blocking (call it off the main thread): while held, sends
    // our own synthetic keys to the focused window, letting go of the
    // keyboard only while the server delivers them: letting go, the keys and
    // taking it again go out as one batch, so no key the user types meanwhile
    // slips through to that window. `keys`: the display's key codes, each
    // pressed (true) or released (false), in order. None when nothing is
    // held, or when this hold cannot send keys itself: the caller sends them,
    // around suspend() and resume().
    virtual std::optional<bool> typeWhileHeld(const std::vector<std::pair<quint8, bool>> &keys)
    {
        Q_UNUSED(keys);
        return std::nullopt;
    }
};

} // namespace solvane
