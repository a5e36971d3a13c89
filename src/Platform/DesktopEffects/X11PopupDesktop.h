#pragma once

#include "Platform/DesktopEffects/PopupDesktop.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>

namespace solvane {

// The pill's desktop through EWMH and XInput2 on a connection of its own:
// the active window and its process from the root window's properties,
// desktop switches from _NET_CURRENT_DESKTOP, pointer presses and the time
// of the user's latest key or button press from raw input events, and focus
// moves through _NET_ACTIVE_WINDOW requests carrying that time. Giving the
// focus to our own window is followed until the window holds it: the request
// waits until the window manager has taken the window on, is repeated when
// it goes unanswered, and ends by setting the focus directly.
class X11PopupDesktop final : public PopupDesktop
{
    Q_OBJECT
public:
    explicit X11PopupDesktop(QObject *parent = nullptr);
    ~X11PopupDesktop() override;

    bool isValid() const;

    std::optional<Application> frontmostApplication() const override;
    bool isRunning(qint32 pid) const override;
    void setWatchingPointer(bool watching) override { m_watching = watching; }
    void focusOwnWindow(QWindow *window) override;
    void focusWindow(quint32 window) override;
    bool hasFocus(qint32 pid, quint32 window) const override;
    // Through a property change on a window of this connection's own: the
    // server stamps its notice with the time it ran the change.
    void askServerTime(std::function<void(std::optional<quint32>)> done) override;
    // From the raw key presses this connection reads on the root window,
    // which come whoever holds the keyboard. Asked inside the toolkit's
    // event filter, it makes one round trip first, so that a press the
    // toolkit has just read is seen here too.
    std::optional<quint32> runBeganAt(quint32 pressedAt, std::chrono::milliseconds pause) override;
    std::optional<quint32> tappedAt() override;
    // In the key events of the toolkit's own connection, before it reads them.
    void filterKeys(QWindow *window, std::function<bool(const TypedKey &)> judge) override;

    // The server time of the user's latest key or button press or release
    // this connection has read; 0 before any.
    quint32 userTime() const;
    // Whether a move of the focus to one of our windows is still followed.
    bool isFocusingOwnWindow() const;

    // The whole hand-over to one of our windows, and how long one request
    // to the window manager may go unanswered before the next.
    static constexpr std::chrono::milliseconds focusDeadline{2000};
    static constexpr std::chrono::milliseconds focusRetryInterval{300};

private:
    struct Impl;
    struct FocusRequest
    {
        QPointer<QWindow> window;
        unsigned long id = 0;
        QDeadlineTimer deadline;
        QElapsedTimer sinceSent;
        int sent = 0;
        bool seenShown = false;
        bool setDirectly = false;
        quint32 pressCount = 0;
    };

    // Opens the display connection and reads its events as they come; when
    // the server closes it (another client killed it), another is opened.
    bool connectDisplay();
    void reconnectDisplay();
    void readEvents();
    void readQueuedEventsLater() const;
    // Reads, out of turn, every raw key event the server has reported by
    // now (the rest later, from the loop); false without a connection.
    bool readRawKeysNow();
    // Answers the server-time questions asked up to the request `serial`.
    void answerStamps(unsigned long serial, quint32 time);
    void activeWindowChanged();
    void followFocusRequest();

    std::unique_ptr<Impl> d;
    std::optional<FocusRequest> m_focusRequest;
    QTimer m_focusTimer;
    std::optional<Application> m_front;
    bool m_watching = false;
};

} // namespace solvane
