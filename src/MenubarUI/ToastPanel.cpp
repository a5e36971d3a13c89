/*
 * Keeps one frameless, always-on-top tool window that holds a single ToastView and places it under
 * the tray icon, or at the top right of the primary screen when there is no icon geometry. show
 * replaces the current view, cancels the previous timer, positions the window with origin and,
 * when a duration is given, starts the autoDismiss coroutine. dismiss cancels that timer and hides
 * the window. The coroutine and the view's close callback reach the panel only through weak copies
 * of m_self, so they do nothing once the panel is destroyed.
 */
#include "MenubarUI/ToastPanel.h"

#include "MenubarUI/ToastView.h"

#include <QVBoxLayout>

namespace solvane::MenubarUI {

ToastPanel::ToastPanel(std::shared_ptr<Clock> clock, DesktopScreens screens)
    : m_clock(std::move(clock))
    , m_screens(std::move(screens))
    , m_self(std::make_shared<ToastPanel *>(this))
{
}

ToastPanel::~ToastPanel()
{
    // Cancelling first keeps a pending autoDismiss from running; its weak pointer would also fail
    // to lock.
    if (m_dismissTask)
        m_dismissTask->cancel();
    // The window was created without a parent, so the panel deletes it. The QPointer yields null
    // if the window is already gone, and deleting null does nothing.
    delete m_panel.data();
}

bool ToastPanel::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

QPoint ToastPanel::origin(const QRect &icon, const QSize &card, const std::optional<QRect> &visibleFrame)
{
    // Centres the card under the icon. Example: icon x 100, width 20, card 320 gives x = 100 + 10
    // - 160 = -50, and y = icon bottom + 6.
    int x = icon.x() + icon.width() / 2 - card.width() / 2;
    int y = icon.y() + icon.height() + gap;
    if (!visibleFrame)
        return {x, y};
    const QRect frame = *visibleFrame;
    // The left clamp comes first and the right clamp second, so the right edge wins when the card
    // is wider than the frame. In the example, a frame starting at 0 moves x from -50 to 8.
    x = std::max(x, frame.left() + screenInset);
    x = std::min(x, frame.x() + frame.width() - card.width() - screenInset);
    // Example: frame height 1080, icon y 1050, height 30 gives y 1086, and 1086 + 52 > 1080, so
    // the card moves above the icon to y = 1050 - 6 - 52 = 992. The top edge is not checked.
    if (y + card.height() > frame.y() + frame.height())
        y = icon.y() - gap - card.height();
    return {x, y};
}

void ToastPanel::show(const Toast &toast, std::optional<QRect> icon, std::optional<Duration> autoDismissAfter)
{
    // Without this, the replaced toast's timer would hide the new toast before its own time is up.
    if (m_dismissTask) {
        m_dismissTask->cancel();
        m_dismissTask.reset();
    }
    // The window is built once and reused by every later show.
    if (!m_panel) {
        m_panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                           | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
        m_panel->setAttribute(Qt::WA_TranslucentBackground);
        m_panel->setObjectName(QStringLiteral("toastPanel"));
        // The window's size equals the card's, so origin places the card by the window size.
        m_panel->setFixedSize(ToastView::cardSize);
        auto *layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Deferred, so the old view is not deleted while one of its own handlers may still be running.
    if (m_view)
        m_view->deleteLater();
    std::weak_ptr<ToastPanel *> weak = m_self;
    // The callback captures a weak pointer, not this, so a click after the panel is gone does
    // nothing.
    m_view = new ToastView(toast, [weak] {
        if (auto self = weak.lock())
            (*self)->dismiss();
    });
    m_panel->layout()->addWidget(m_view);
    m_panel->setAccessibleName(toast.message);

    // An invalid rectangle is treated like a missing one and uses the primary-screen corner.
    if (icon && icon->isValid()) {
        // The screen holding the icon, else the primary one.
        const std::optional<ScreenArea> screen = m_screens.at(icon->topLeft());
        m_panel->move(origin(*icon, m_panel->size(),
                             screen ? std::optional<QRect>(screen->workArea) : std::nullopt));
    } else if (const std::optional<ScreenArea> screen = m_screens.primary()) {
        // No tray geometry: the top right corner of the primary screen.
        const QRect frame = screen->workArea;
        // QRect::right() is x + width - 1, hence the + 1. Example: a 1920-wide frame at 0 gives x
        // = 1920 - 320 - 8 = 1592. With no primary screen, the window keeps its previous position.
        m_panel->move(frame.right() + 1 - m_panel->width() - screenInset, frame.top() + screenInset);
    }
    m_panel->show();
    m_panel->raise();

    if (!autoDismissAfter)
        return;
    // Each show gets a fresh source, so only the latest toast's coroutine can still act.
    m_dismissTask.emplace();
    autoDismiss(m_clock, *autoDismissAfter, m_dismissTask->token(), m_self);
}

void ToastPanel::dismiss()
{
    if (m_dismissTask) {
        m_dismissTask->cancel();
        m_dismissTask.reset();
    }
    if (m_panel)
        m_panel->hide();
}

QCoro::Task<void> ToastPanel::autoDismiss(std::shared_ptr<Clock> clock, Duration after, CancellationToken token,
                                          std::weak_ptr<ToastPanel *> self)
{
    // It returns early on a false result or a cancelled token, so a timer cancelled by a later
    // show or dismiss never hides the newer toast.
    const bool elapsed = co_await clock->sleep(after, token);
    if (!elapsed || token.isCancelled())
        co_return;
    if (auto panel = self.lock())
        (*panel)->dismiss();
}

} // namespace solvane::MenubarUI
