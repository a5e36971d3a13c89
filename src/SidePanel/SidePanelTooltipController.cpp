/*
 * Delays the hovered button's label by 1.5 s, then shows it right of the side panel in its own
 * floating panel. Each schedule cancels the waiting request and starts a new coroutine with a
 * fresh token; the one that survives its sleep clears m_wait and presents. The panel and view are
 * built on the first presentation and reused; hide cancels any wait and orders the panel out.
 */
#include "SidePanel/SidePanelTooltipController.h"

#include "Popup/FloatingPanel.h"
#include "SidePanel/ScreenSpace.h"
#include "SidePanel/SidePanelGeometry.h"
#include "SidePanel/SidePanelTooltipView.h"

namespace solvane {

SidePanelTooltipController::SidePanelTooltipController(PillServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.clock);
}

SidePanelTooltipController::~SidePanelTooltipController()
{
    if (m_wait)
        m_wait->cancel();
    delete m_panel;
}

bool SidePanelTooltipController::isShown() const
{
    return m_panel && m_panel->isVisible();
}

void SidePanelTooltipController::schedule(const QString &text, qreal centreY, const QRectF &rightOf,
                                          const std::optional<QRectF> &screen, qreal primaryHeight)
{
    if (m_wait)
        m_wait->cancel();
    m_wait = std::make_unique<CancellationSource>();
    // The request is passed by value into the coroutine, so the caller's rectangles need not
    // outlive the call.
    presentLater(QPointer<SidePanelTooltipController>(this), m_services.clock,
                 Request{text, centreY, rightOf, screen, primaryHeight}, m_wait->token());
}

void SidePanelTooltipController::hide()
{
    if (m_wait)
        m_wait->cancel();
    m_wait.reset();
    if (m_panel)
        m_panel->orderOut();
}

QCoro::Task<void> SidePanelTooltipController::presentLater(QPointer<SidePanelTooltipController> self,
                                                           std::shared_ptr<Clock> clock, Request request,
                                                           CancellationToken token)
{
    const bool slept = co_await clock->sleep(delay, token);
    // A cancelled, failed or orphaned wait ends without touching the controller.
    if (!slept || token.isCancelled() || !self)
        co_return;
    // Clearing m_wait turns isWaiting false once the label is presented.
    self->m_wait.reset();
    self->present(request);
}

void SidePanelTooltipController::present(const Request &request)
{
    if (!m_panel) {
        m_panel = new FloatingPanel(m_services, FloatingPanel::Focus::never);
        m_panel->setWindowTitle(QStringLiteral("Solvane side panel label"));
        m_panel->setObjectName(QStringLiteral("io.solvane.side-panel-tooltip-panel"));
        m_view = new SidePanelTooltipView;
        m_panel->hostPill(m_view, {});
        m_panel->setInputPassThrough(true);
    }
    m_view->setText(request.text);
    // The width is the text's advance rounded up plus 20 and a slack of 2, the same size the
    // view's sizeHint gives.
    const QSizeF size = SidePanelGeometry::tooltipSize(SidePanelTooltipView::textWidth(request.text), 2);
    const QRectF frame = SidePanelGeometry::tooltipFrame(size, request.centreY, request.rightOf, request.screen);
    m_panel->refreshPillSize();
    m_panel->setPillGeometry(ScreenSpace::flip(frame, request.primaryHeight).toRect());
    m_panel->orderFront();
}

} // namespace solvane
