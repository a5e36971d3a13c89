#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Foundation/DesktopScreens.h"
#include "MenubarUI/Toast.h"
#include "MenubarUI/ToastView.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>

namespace solvane::MenubarUI {

// Shows one toast at a time in a small floating window under the tray icon.
// A new toast replaces the visible one at once and gets its own full time.
// Main thread.
class ToastPanel
{
public:
    static constexpr int gap = 6;         // between the icon and the card
    static constexpr int screenInset = 8; // kept from the screen's edges

    // `screens`: where the card may go (the primary screen first).
    ToastPanel(std::shared_ptr<Clock> clock, DesktopScreens screens);
    ~ToastPanel();
    ToastPanel(const ToastPanel &) = delete;
    ToastPanel &operator=(const ToastPanel &) = delete;

    // `icon` is the tray icon's screen rectangle; without one the card goes
    // to the top right of the primary screen. Without `autoDismissAfter` the
    // card stays until it is clicked or replaced.
    void show(const Toast &toast, std::optional<QRect> icon, std::optional<Duration> autoDismissAfter);
    void dismiss();

    bool isVisible() const;
    QWidget *window() const { return m_panel; }
    ToastView *view() const { return m_view; }

    // Where the card's top-left corner goes for an icon rectangle on a screen
    // whose usable area is `visibleFrame` (top-left coordinates). The card
    // hangs under the icon, centred on it and kept inside the screen's
    // sides; when it would leave the screen at the bottom (a panel at the
    // bottom of the screen) it sits above the icon instead.
    static QPoint origin(const QRect &icon, const QSize &card, const std::optional<QRect> &visibleFrame);

private:
    static QCoro::Task<void> autoDismiss(std::shared_ptr<Clock> clock, Duration after, CancellationToken token,
                                         std::weak_ptr<ToastPanel *> self);

    std::shared_ptr<Clock> m_clock;
    DesktopScreens m_screens;
    QPointer<QWidget> m_panel;
    QPointer<ToastView> m_view;
    std::optional<CancellationSource> m_dismissTask;
    std::shared_ptr<ToastPanel *> m_self;
};

} // namespace solvane::MenubarUI
