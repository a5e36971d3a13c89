/*
 * Shows the side panel at the left edge of the leftmost screen, level with the pointer, and
 * watches the pointer until it hides. show builds the panel on first use and flips screens and
 * pointer into bottom-left coordinates for SidePanelGeometry, then flips the result back. It then
 * makes a fresh pointer monitor and starts a cancellable auto-hide coroutine. Pointer moves,
 * presses, view callbacks and the timer all end in hide, which cancels the timer, drops the
 * monitor, hides the tooltip and orders the panel out. Chosen actions are pushed onto the stream
 * that actions() returns.
 */
#include "SidePanel/SidePanelController.h"

#include "Platform/DesktopEffects/PointerMonitor.h"
#include "Popup/FloatingPanel.h"
#include "SidePanel/ScreenSpace.h"
#include "SidePanel/SidePanelGeometry.h"
#include "SidePanel/SidePanelTooltipController.h"
#include "SidePanel/SidePanelView.h"

#include <QApplication>

namespace solvane {

SidePanelController::SidePanelController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The continuation is the writing end of m_actions: choose pushes onto it and the destructor
    // finishes it.
    auto [stream, continuation] = AsyncStream<ShortcutAction>::create();
    m_actions = std::move(stream);
    m_continuation = std::move(continuation);
    Q_ASSERT(m_deps.services.clock && m_deps.screens && m_deps.cursorPosition);
    m_tooltip = std::make_unique<SidePanelTooltipController>(m_deps.services);
}

SidePanelController::~SidePanelController()
{
    // The monitor and timer are stopped before the panel is deleted; finishing the continuation
    // ends the actions stream for its readers.
    removeMonitor();
    cancelAutoHide();
    m_continuation.finish();
    m_tooltip.reset();
    // m_panel is a QPointer, so if the panel is already gone this deletes null and does nothing.
    delete m_panel;
}

bool SidePanelController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void SidePanelController::show()
{
    ensurePanel();
    const QList<QRectF> screens = m_deps.screens();
    // Without screens there is no leftmost index and nothing is placed; the panel is built but not
    // shown.
    const std::optional<qsizetype> leftmost = SidePanelGeometry::leftmost(screens);
    if (!leftmost)
        return;
    // The primary screen comes first, so its height is the flip height. Example: primary 1080
    // high, pointer at top-left y 300 becomes 780; the 80-high panel's lower edge lands at 740
    // bottom-left, which flips back to a top of 260, centred on the pointer.
    const qreal primaryHeight = screens.first().height();
    const QRectF screen = ScreenSpace::flip(screens[*leftmost], primaryHeight);
    const QPointF pointer = ScreenSpace::flip(QPointF(m_deps.cursorPosition()), primaryHeight);
    const QRectF frame = SidePanelGeometry::panelFrame(screen, pointer.y());
    m_panel->setPillGeometry(ScreenSpace::flip(frame, primaryHeight).toRect());
    m_panel->orderFront();

    // Each showing gets its own monitor; one left from a previous show is dropped first so only
    // one reports at a time.
    removeMonitor();
    // Without a factory or a monitor the panel still shows, but nothing pointer-driven hides it;
    // the timer and the view still do.
    if (m_deps.makeMonitor) {
        if (std::unique_ptr<PointerMonitor> monitor = m_deps.makeMonitor()) {
            m_monitor = monitor.release();
            connect(m_monitor, &PointerMonitor::moved, this, &SidePanelController::pointerMoved);
            connect(m_monitor, &PointerMonitor::pressed, this, &SidePanelController::pointerPressed);
            m_monitor->start();
        }
    }
    restartAutoHide();
}

void SidePanelController::hide()
{
    cancelAutoHide();
    removeMonitor();
    m_tooltip->hide();
    if (m_panel)
        m_panel->orderOut();
}

void SidePanelController::removeMonitor()
{
    if (!m_monitor)
        return;
    m_monitor->stop();
    // It may be reporting right now: gone once that is over.
    m_monitor->disconnect(this);
    m_monitor->deleteLater();
    m_monitor = nullptr;
}

void SidePanelController::cancelAutoHide()
{
    if (m_hideTask)
        m_hideTask->cancel();
    m_hideTask.reset();
}

void SidePanelController::restartAutoHide()
{
    cancelAutoHide();
    // A fresh source on every restart, so a cancelled token is never reused; the coroutine runs
    // detached with its own copies of clock and token.
    m_hideTask = std::make_unique<CancellationSource>();
    hideLater(QPointer<SidePanelController>(this), m_deps.services.clock, m_hideTask->token());
}

QCoro::Task<void> SidePanelController::hideLater(QPointer<SidePanelController> self, std::shared_ptr<Clock> clock,
                                                 CancellationToken token)
{
    // The coroutine may outlive the controller, so it holds self as a QPointer and gives up if the
    // sleep fails, the token was cancelled, or the controller is gone.
    const bool slept = co_await clock->sleep(autoHideDelay, token);
    if (!slept || token.isCancelled() || !self)
        co_return;
    self->hide();
}

std::optional<QRectF> SidePanelController::panelFrame() const
{
    if (!m_panel)
        return std::nullopt;
    const QList<QRectF> screens = m_deps.screens();
    if (screens.isEmpty())
        return std::nullopt;
    // pillGeometry is top-left; flipping it over the primary height gives the bottom-left frame
    // the tooltip geometry expects.
    return ScreenSpace::flip(QRectF(m_panel->pillGeometry()), screens.first().height());
}

void SidePanelController::pointerMoved(QPoint at)
{
    if (!isVisible())
        return;
    // Example: a pill at x 12, width 28, keeps the panel for the pointer up to x 88; any move
    // within that restarts the 6 s timer, beyond it hides at once.
    if (SidePanelGeometry::keepsPanel(QRectF(m_panel->pillGeometry()), at.x()))
        restartAutoHide();
    else
        hide();
}

void SidePanelController::pointerPressed(QPoint at)
{
    // Presses on our own windows (the panel's buttons among them) are not
    // clicks in another application.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Only visible top-level windows count, so a hidden tooltip or panel does not swallow
        // presses.
        if (window->isVisible() && window->frameGeometry().contains(at))
            return;
    }
    hide();
}

void SidePanelController::choose(ShortcutAction action)
{
    // Choosing always hides the panel after the action reaches readers of actions().
    m_continuation.push(action);
    hide();
}

void SidePanelController::hoverChanged(bool inside)
{
    if (inside) {
        // No timer runs while the pointer is over the capsule; leaving restarts the full delay
        // only if the panel still shows.
        cancelAutoHide();
        return;
    }
    m_tooltip->hide();
    if (isVisible())
        restartAutoHide();
}

void SidePanelController::buttonHovered(std::optional<int> index)
{
    const auto &buttons = m_viewModel.buttons();
    const std::optional<QRectF> frame = panelFrame();
    // A null or out-of-range index, a hidden panel or a missing frame hides the tooltip instead of
    // scheduling one.
    if (!index || *index < 0 || *index >= buttons.size() || !isVisible() || !frame) {
        m_tooltip->hide();
        return;
    }
    const QList<QRectF> screens = m_deps.screens();
    const qreal primaryHeight = screens.first().height();
    // The screen the panel is on, else the leftmost one.
    std::optional<QRectF> screen;
    // The search runs in top-left coordinates, like screens() and pillGeometry; only the chosen
    // screen is flipped afterwards for the tooltip.
    const QPointF centre = QRectF(m_panel->pillGeometry()).center();
    for (const QRectF &candidate : screens) {
        if (candidate.contains(centre)) {
            screen = candidate;
            break;
        }
    }
    if (!screen) {
        if (const auto leftmost = SidePanelGeometry::leftmost(screens))
            screen = screens[*leftmost];
    }
    if (screen)
        screen = ScreenSpace::flip(*screen, primaryHeight);
    // Frame, screen and button centre are all bottom-left; primaryHeight lets the tooltip flip its
    // own frame back.
    m_tooltip->schedule(buttons[*index].label, SidePanelGeometry::buttonCentreY(*frame, *index), *frame, screen,
                        primaryHeight);
}

void SidePanelController::ensurePanel()
{
    if (m_panel)
        return;
    // Built on the first show and reused for later ones.
    m_panel = new FloatingPanel(m_deps.services, FloatingPanel::Focus::never);
    m_panel->setWindowTitle(QStringLiteral("Solvane side panel"));
    m_panel->setObjectName(QStringLiteral("io.solvane.side-panel-panel"));
    // The callbacks hold a QPointer, so one arriving after the controller is destroyed does
    // nothing.
    QPointer<SidePanelController> self(this);
    SidePanelView::Callbacks callbacks;
    callbacks.onAction = [self](ShortcutAction action) {
        if (self)
            self->choose(action);
    };
    callbacks.onHoverChange = [self](bool inside) {
        if (self)
            self->hoverChanged(inside);
    };
    callbacks.onButtonHover = [self](std::optional<int> index) {
        if (self)
            self->buttonHovered(index);
    };
    // The view builds its buttons from m_viewModel, the same list buttonHovered indexes, so
    // indices agree.
    m_view = new SidePanelView(m_viewModel, callbacks);
    m_panel->hostPill(m_view, {});
}

} // namespace solvane
