#pragma once

#include "Platform/DesktopEffects/PopupDesktop.h"

#include <memory>

namespace solvane {

// The pill's desktop through EWMH and XInput2 on a connection of its own:
// the active window and its process from the root window's properties,
// desktop switches from _NET_CURRENT_DESKTOP, pointer presses and the time
// of the user's latest key or button press from raw input events, and focus
// moves through _NET_ACTIVE_WINDOW requests carrying that time.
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

    // The server time of the user's latest key or button press or release
    // this connection has read; 0 before any.
    quint32 userTime() const;

private:
    struct Impl;
    void readEvents();
    void activeWindowChanged();

    std::unique_ptr<Impl> d;
    std::optional<Application> m_front;
    bool m_watching = false;
};

} // namespace solvane
