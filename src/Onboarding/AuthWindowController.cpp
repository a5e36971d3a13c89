/*
 * Builds the sign-in window on the first show() and reuses it afterwards. The window swallows its
 * close event and hides instead, so the same widget and root view survive between showings. show()
 * either resets opacity and brings the kept window forward, or builds it: chrome, the root view
 * filling it edge to edge, the body size, and a position centred on the primary screen's work
 * area. fadeOutAndClose() animates windowOpacity to zero, then hides the window and restores full
 * opacity, so the next show() starts fully visible.
 */
#include "Onboarding/AuthWindowController.h"

#include "DesignSystem/RoomyWindowChrome.h"
#include "Onboarding/AuthScreens.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace solvane {

namespace {

// The sign-in window: closing it only hides it.
class AuthWindow final : public QWidget
{
public:
    AuthWindow()
    {
        setWindowTitle(QStringLiteral("Sign in to Solvane"));
        setObjectName(QStringLiteral("signInWindow"));
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Ignoring the event stops the close; hiding instead keeps the widget, so m_window and
        // m_root still point at it on the next show().
        event->ignore();
        hide();
    }
};

} // namespace

AuthWindowController::AuthWindowController(AuthViewModel *vm, const CompositorStatus &compositor,
                                           DesktopScreens screens)
    : m_vm(vm)
    , m_compositor(compositor)
    , m_screens(std::move(screens))
{
}

AuthWindowController::~AuthWindowController()
{
    // The window is created without a parent, so nothing else deletes it; data() is null if it is
    // already gone, and deleting null does nothing.
    delete m_window.data();
}

void AuthWindowController::show()
{
    if (m_window) {
        // Resets opacity in case an earlier fade left it lowered.
        m_window->setWindowOpacity(1.0);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    auto *window = new AuthWindow;
    RoomyWindowChrome::apply(window, m_compositor);
    m_root = new AuthRootView(m_vm);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_root);
    RoomyWindowChrome::resizeBody(window, bodySize, true);
    if (const std::optional<ScreenArea> screen = m_screens.primary()) {
        const QRect area = screen->workArea;
        // The window is moved before it is first shown; with no primary screen it keeps its
        // default position. Example: the QRect centre of a 1920×1040 work area at the origin is
        // (959, 519), so a window 900 wide and 700 high gets its top-left at (509, 169).
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void AuthWindowController::fadeOutAndClose(double duration)
{
    if (!m_window || !m_window->isVisible())
        return;
    // A zero or negative duration hides at once, with opacity left at 1 for the next show().
    if (duration <= 0) {
        m_window->hide();
        m_window->setWindowOpacity(1.0);
        return;
    }
    // The animation is a child of the window, and DeleteWhenStopped frees it once it ends.
    auto *fade = new QPropertyAnimation(m_window, "windowOpacity", m_window);
    fade->setDuration(int(duration * 1000));
    fade->setStartValue(m_window->windowOpacity());
    fade->setEndValue(0.0);
    // The slot checks a guarded copy, so it does nothing if the window is gone by the time the
    // fade finishes.
    QPointer<QWidget> window = m_window;
    QObject::connect(fade, &QPropertyAnimation::finished, m_window, [window] {
        if (!window)
            return;
        window->hide();
        window->setWindowOpacity(1.0);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace solvane
