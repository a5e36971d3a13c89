#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>

class QWindow;

namespace solvane {

// What the ask pill needs of the desktop beyond its own window: which
// application the user works in, whether it still runs, presses of the
// pointer anywhere, switches between applications and desktops, changes of
// the attached screens, and moving the keyboard focus to the pill and back.
// Main thread; signals arrive on it.
class PopupDesktop : public QObject
{
    Q_OBJECT
public:
    struct Application
    {
        qint32 pid = 0;
        quint32 window = 0; // its active top-level window; 0 when unknown
        QString name;       // as the desktop names it (its desktop entry's name)
        QString identifier;
        QRect frame;        // that window on the screen, when asked; empty when unknown

        bool operator==(const Application &) const = default;
    };

    using QObject::QObject;

    // The application of the last active window that is not ours, with
    // where that window is now; the pill taking the focus does not change it.
    virtual std::optional<Application> frontmostApplication() const = 0;
    virtual bool isRunning(qint32 pid) const = 0;

    // Presses of any pointer button, anywhere, are reported through
    // pointerPressed while watching.
    virtual void setWatchingPointer(bool watching) = 0;

    // Gives the keyboard focus to one of our windows, as the result of the
    // user's latest key or button press.
    virtual void focusOwnWindow(QWindow *window) = 0;
    // Gives it back to `window` of another application.
    virtual void focusWindow(quint32 window) = 0;
    // Whether `window` (or, with 0, any window of `pid`) holds the focus now.
    virtual bool hasFocus(qint32 pid, quint32 window) const = 0;

    // The display server's clock now, in the time its input events carry (a
    // key event's timestamp): `done` gets, from the main thread, a time later
    // than everything the server had done when this was called (a window of
    // ours it had shown, a key it had reported). None when this desktop
    // cannot tell times at all; then nothing is judged by them.
    virtual void askServerTime(std::function<void(std::optional<quint32>)> done) { done(std::nullopt); }
    // Where the user's run of typing that holds the key pressed at
    // `pressedAt` (a server time) began: the server time of its first key
    // press, where each press of the run came less than `pause` after the
    // one before, in any window. Modifier keys alone and the keys this
    // program types itself are not the user's typing. None when this
    // desktop cannot tell (it tells no times, or did not see every press
    // back to a pause).
    virtual std::optional<quint32> runBeganAt(quint32 pressedAt, std::chrono::milliseconds pause)
    {
        Q_UNUSED(pressedAt);
        Q_UNUSED(pause);
        return std::nullopt;
    }
    // The server time at which the user's last tap of a modifier key (one
    // pressed and let go with no other key between) ended; none when this
    // desktop cannot tell, or saw none.
    virtual std::optional<quint32> tappedAt() { return std::nullopt; }
    // A key pressed in one of our windows, as the display reports it before
    // the toolkit reads it.
    struct TypedKey
    {
        // The server time stamped on the press; none for one another client
        // sent there (the keyboard hold hands the keys typed ahead of the
        // pill over that way).
        std::optional<quint32> at;
        bool isReturn = false; // Return, keypad Enter
        bool withControl = false;
        // The display's code of the key (the toolkit's native scan code).
        quint32 code = 0;
    };
    // Every key pressed in `window`, one of ours, is told to `judge` first.
    // A Return (or keypad Enter) reaches the window only when `judge` says
    // so; a sent one never does, whatever it says. Refused, the press and
    // its release are dropped before the toolkit, or anything that passes
    // keys on inside it, sees them. One filter per window, kept for as long
    // as the window lives, also while this desktop's own connection is lost.
    virtual void filterKeys(QWindow *window, std::function<bool(const TypedKey &)> judge)
    {
        Q_UNUSED(window);
        Q_UNUSED(judge);
    }

signals:
    // Another application's window became active.
    void applicationActivated();
    // The user moved to another desktop.
    void desktopChanged();
    // A pointer button went down at `globalPosition`; `onOwnWindow` when the
    // window on top there is one of ours.
    void pointerPressed(QPoint globalPosition, bool onOwnWindow);
    // A screen was attached or detached, or one changed its geometry.
    void screensChanged();
};

} // namespace solvane
