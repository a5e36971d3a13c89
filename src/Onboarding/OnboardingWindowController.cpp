/*
 * Builds, shows and tears down the onboarding window on demand. show() either brings the existing
 * window forward or builds a new one: a window whose close event queues the controller's close,
 * the roomy chrome, and a root view filling it. The new window is sized to the body and centred on
 * the primary screen or placed on a handoff frame, and is faded in only when a frame is given and
 * animated is set. close() forgets the window, hides it, deletes it later and then calls onClose.
 * A shared slot holding the controller's address is cleared in the destructor, so close callbacks
 * held by the window or view find null and do nothing.
 */
#include "Onboarding/OnboardingWindowController.h"

#include "DesignSystem/RoomyWindowChrome.h"
#include "Onboarding/OnboardingSteps.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace solvane {

namespace {

// The onboarding window: a close request goes to the controller, which drops
// the window. The event itself is accepted, so that quitting the application
// (which asks every window to close) is never held up by this one.
class OnboardingWindow final : public QWidget
{
public:
    explicit OnboardingWindow(std::function<void()> onCloseRequest)
        : m_onCloseRequest(std::move(onCloseRequest))
    {
        setWindowTitle(QStringLiteral("Welcome to Solvane"));
        setObjectName(QStringLiteral("onboardingWindow"));
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // The event is accepted at once and the close is queued instead of run here, so close()
        // hides and deletes this window only after Qt has finished with this event; with this
        // window as context, Qt drops the queued call if the window is destroyed first.
        event->accept();
        if (m_onCloseRequest)
            QMetaObject::invokeMethod(this, [request = m_onCloseRequest] { request(); }, Qt::QueuedConnection);
    }

private:
    std::function<void()> m_onCloseRequest;
};

} // namespace

// m_self holds this controller's address; show() hands out only weak references to it.
OnboardingWindowController::OnboardingWindowController(OnboardingViewModel *vm, WindowEffects effects,
                                                       PickerFactory makePicker)
    : m_vm(vm)
    , m_effects(effects)
    , m_makePicker(std::move(makePicker))
    , m_self(std::make_shared<OnboardingWindowController *>(this))
{
}

// Clearing the shared address first turns any close request still queued from the window into a
// no-op. The window is then deleted right away, and QPointer yields null if it is already gone,
// making the delete harmless.
OnboardingWindowController::~OnboardingWindowController()
{
    *m_self = nullptr;
    delete m_window.data();
}

OnboardingRootView *OnboardingWindowController::rootView() const
{
    // The root view is looked up under the window rather than stored, so this is null whenever
    // there is no window.
    return m_window ? m_window->findChild<OnboardingRootView *>() : nullptr;
}

void OnboardingWindowController::bringForward(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// With a window already present, no frame just brings it forward where it is, while a frame moves
// it there and then fades it in if animated.
void OnboardingWindowController::show(std::optional<QRect> handoffFrame, bool animated)
{
    if (m_window) {
        if (!handoffFrame) {
            bringForward(m_window);
            return;
        }
        m_window->setGeometry(*handoffFrame);
        if (animated)
            fadeIn(m_window, *handoffFrame);
        else
            bringForward(m_window);
        return;
    }

    // The callback holds only a weak reference and checks both the slot and the address, so once
    // the controller is destroyed it does nothing.
    std::weak_ptr<OnboardingWindowController *> weak = m_self;
    auto closeFromView = [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->close();
    };
    auto *window = new OnboardingWindow(closeFromView);
    RoomyWindowChrome::apply(window, *m_effects.compositor);
    // The root view gets the same close path for both callbacks, so every way out of onboarding
    // ends in close().
    auto *root = new OnboardingRootView(m_vm, m_effects, m_makePicker, closeFromView, closeFromView);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    RoomyWindowChrome::resizeBody(window, bodySize, true);
    if (!handoffFrame) {
        // Example: for a 1920×1080 work area at the origin, the centre is (959, 539); a 900×700
        // window is then moved to (509, 189). Without a primary screen the window keeps its
        // default position.
        if (const std::optional<ScreenArea> screen = m_effects.screens.primary()) {
            const QRect area = screen->workArea;
            window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
        }
    } else {
        window->setGeometry(*handoffFrame);
    }
    m_window = window;
    // The fade is used only with a handoff frame; a centred window is always shown directly.
    if (!handoffFrame || !animated)
        bringForward(window);
    else
        fadeIn(window, *handoffFrame);
}

// Opacity is zeroed before showing so the window never flashes opaque. The animation is parented
// to the window and deletes itself when stopped, so it never outlives it; 0.28 s becomes 280 ms.
void OnboardingWindowController::fadeIn(QWidget *window, const QRect &frame)
{
    window->setGeometry(frame);
    window->setWindowOpacity(0.0);
    bringForward(window);
    auto *fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(int(fadeSeconds * 1000));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void OnboardingWindowController::close()
{
    if (QWidget *window = m_window) {
        // m_window is cleared before hiding, so window() and isVisible() already report no window
        // and a second close finds nothing to delete. onClose runs even when there was no window.
        m_window = nullptr;
        window->hide();
        // The root view goes with the window; its steps stop what they
        // started (capture, automatic refresh) when hidden. Deleted later: a
        // button inside the window may be what asked for the close.
        window->deleteLater();
    }
    if (m_onClose)
        m_onClose();
}

} // namespace solvane
