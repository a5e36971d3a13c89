/*
 * Shows a small floating icon beside the text field of the frontmost other application and turns
 * clicks on it into shortcut actions. While started, a coroutine wakes every pollInterval and
 * calls poll, which runs at most one probe of the front application at a time; its answer shows,
 * moves or hides the panel unless a stop, suspension or restart bumped m_generation meanwhile.
 * Hovering widens the pill away from the field and leaving narrows it back, and the two buttons
 * push screenshotPopup or popupPrompt onto the action stream.
 */
#include "SidePanel/FieldIconController.h"

#include "Platform/Workspace/Workspace.h"
#include "Popup/FloatingPanel.h"
#include "SidePanel/FieldIconGeometry.h"
#include "SidePanel/FieldIconView.h"

namespace solvane {

FieldIconController::FieldIconController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    auto [stream, continuation] = AsyncStream<ShortcutAction>::create();
    m_actions = std::move(stream);
    m_continuation = std::move(continuation);
    // Both are used without checks later: the clock by pollLoop and the screen list by showAt.
    Q_ASSERT(m_deps.services.clock && m_deps.screens);
}

FieldIconController::~FieldIconController()
{
    // Cancelling ends the poll loop's sleep, and finishing the stream tells its consumer that no
    // more actions will come.
    if (m_timer)
        m_timer->cancel();
    m_continuation.finish();
    delete m_panel;
}

bool FieldIconController::isShown() const
{
    return m_panel && m_panel->isVisible();
}

void FieldIconController::start()
{
    // Calling start while running keeps the running loop; only a stopped controller begins a new
    // one.
    if (m_timer)
        return;
    m_suspended = false;
    m_timer = std::make_unique<CancellationSource>();
    // The loop holds a guarded pointer and the token, so it ends once the controller is destroyed
    // or stop cancels it.
    pollLoop(QPointer<FieldIconController>(this), m_deps.services.clock, m_timer->token());
}

void FieldIconController::stop()
{
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
    // Bumping the generation makes a probe still in flight discard its answer when it returns.
    ++m_generation;
    if (m_panel)
        m_panel->orderOut();
    m_lastField.reset();
    m_fieldAnchor.reset();
    collapse();
}

void FieldIconController::suspend()
{
    // Unlike stop, the poll loop keeps running; poll just returns at once until resume.
    m_suspended = true;
    ++m_generation;
    m_lastField.reset();
    collapse();
    if (m_panel)
        m_panel->orderOut();
}

void FieldIconController::resume()
{
    // Nothing is shown here; because suspend cleared m_lastField, the next probe that finds a
    // field places the icon afresh.
    m_suspended = false;
}

QCoro::Task<void> FieldIconController::pollLoop(QPointer<FieldIconController> self, std::shared_ptr<Clock> clock,
                                                CancellationToken token)
{
    for (;;) {
        const bool slept = co_await clock->sleep(pollInterval, token);
        if (!slept || token.isCancelled() || !self)
            co_return;
        self->poll();
    }
}

void FieldIconController::poll()
{
    // m_probing keeps a slow probe from being overlapped: ticks that come while it runs are
    // skipped.
    if (!m_timer || m_suspended || m_probing)
        return;
    if (!m_deps.workspace || !m_deps.probe) {
        hideIcon();
        return;
    }
    m_probing = true;
    probeFront(QPointer<FieldIconController>(this), m_generation);
}

QCoro::Task<void> FieldIconController::probeFront(QPointer<FieldIconController> self, quint64 generation)
{
    // The dependencies are copied out before the first await because the controller may be
    // destroyed while a probe is awaited.
    auto workspace = self->m_deps.workspace;
    auto probe = self->m_deps.probe;
    const std::optional<RunningApplication> front = co_await workspace->frontmostApplication();
    if (!self)
        co_return;
    std::optional<Field> field;
    // No front application, or this application itself in front, counts as no field and hides the
    // icon.
    if (front && front->pid != workspace->ownProcessId()) {
        field = co_await probe(front->pid);
        if (!self)
            co_return;
    }
    // Cleared before the staleness check so that a discarded answer still lets the next poll
    // probe.
    self->m_probing = false;
    // Stopped, suspended or stopped and started again meanwhile: the answer
    // belongs to a time that is over.
    if (!self->m_timer || self->m_suspended || self->m_generation != generation)
        co_return;
    if (field)
        self->showAt(*field);
    else
        self->hideIcon();
}

void FieldIconController::showAt(const Field &field)
{
    // The same field again: the icon stays where it is, also where the user
    // dragged it.
    if (m_lastField == field)
        return;
    m_lastField = field;
    ensurePanel();
    const QList<QRectF> screens = m_deps.screens();
    if (screens.isEmpty())
        return;
    // What of the field shows; when that is unknown, its window.
    const QRect box = field.extent ? *field.extent : field.window ? *field.window : field.frame;
    // The pill stays on the field's screen, outside the field.
    QRectF bounds = screens.first();
    // The first screen holding the box's top-left corner wins, else the first screen; with screens
    // at x 0–1920 and 1920–3840, a box at (2000, 100) lands on the second.
    for (const QRectF &screen : screens) {
        if (screen.contains(box.topLeft())) {
            bounds = screen;
            break;
        }
    }
    // Kept for setExpanded and keptInside, which widen and clamp against the same box and screen.
    m_bounds = bounds;
    m_box = QRectF(box);
    m_fieldAnchor = QPointF(field.frame.topLeft());
    const std::optional<QRectF> spot = FieldIconGeometry::beside(
        QRectF(box), field.window ? std::optional<QRectF>(QRectF(*field.window)) : std::nullopt, bounds);
    if (!spot) {
        // No room beside the field on its screen: no icon over its text.
        collapse();
        m_panel->orderOut();
        return;
    }
    // While expanded the pill is not moved, only brought to the front.
    if (!m_expanded)
        m_panel->setPillGeometry(spot->toRect());
    m_panel->orderFront();
}

QRect FieldIconController::keptInside(const QRectF &frame) const
{
    // Before any field was shown there is no screen to keep the frame inside, so it is returned
    // unchanged.
    if (!m_bounds)
        return frame.toRect();
    return FieldIconGeometry::keptInside(frame, *m_bounds).toRect();
}

void FieldIconController::hideIcon()
{
    // Returning when nothing is shown keeps repeated empty probes from collapsing and hiding
    // again.
    if (!m_lastField)
        return;
    m_lastField.reset();
    m_fieldAnchor.reset();
    collapse();
    if (m_panel)
        m_panel->orderOut();
}

void FieldIconController::collapse()
{
    m_expanded = false;
    if (!m_panel || !m_view)
        return;
    // The frame is read before the view shrinks, so collapsedFrame works from the widened
    // geometry.
    const QRect frame = m_panel->pillGeometry();
    m_view->setExpanded(false);
    m_panel->refreshPillSize();
    m_panel->setPillGeometry(collapsedFrame(frame));
}

QRect FieldIconController::collapsedFrame(const QRect &expanded)
{
    // Back where it widened from, moved as far as it was dragged meanwhile.
    const auto widened = std::exchange(m_widened, std::nullopt);
    // Example: widened from (100, 100, 40×40) to (100, 100, 200×40) and dragged to (150, 120): the
    // offset (50, 20) moves the old frame to (150, 120, 40×40).
    if (widened)
        return widened->first.translated(expanded.topLeft() - widened->second.topLeft());
    // With no record, as after an earlier collapse used it up, the pill is resized to
    // collapsedSize.
    return FieldIconGeometry::resized(QRectF(expanded), FieldIconGeometry::collapsedSize).toRect();
}

void FieldIconController::setExpanded(bool expanded)
{
    // Repeating the current state does nothing, so m_widened is recorded once per widening.
    if (!m_panel || !m_view || expanded == m_expanded)
        return;
    m_expanded = expanded;
    const QRect frame = m_panel->pillGeometry();
    m_view->setExpanded(expanded);
    m_panel->refreshPillSize();
    if (!expanded) {
        m_panel->setPillGeometry(collapsedFrame(frame));
        return;
    }
    // Away from the field, over all of the collapsed icon the pointer is
    // on. An icon dragged where neither way keeps off the field widens to
    // the right, to the left where the screen ends first.
    std::optional<QRectF> away;
    if (m_box && m_bounds)
        away = FieldIconGeometry::widened(QRectF(frame), *m_box, *m_bounds);
    const QRect target =
        away ? away->toRect() : keptInside(FieldIconGeometry::resized(QRectF(frame), FieldIconGeometry::expandedSize));
    // The pair lets collapsedFrame return to the starting frame and measure any drag since.
    m_widened = std::pair{frame, target};
    m_panel->setPillGeometry(target);
}

void FieldIconController::choose(ShortcutAction action)
{
    // Each click pushes one action; the stream's single consumer reads them in order.
    m_continuation.push(action);
}

void FieldIconController::ensurePanel()
{
    if (m_panel)
        return;
    // The panel is made once, on the first field shown, with Focus::never; the destructor deletes
    // it.
    m_panel = new FloatingPanel(m_deps.services, FloatingPanel::Focus::never);
    m_panel->setWindowTitle(QStringLiteral("Solvane field icon"));
    m_panel->setObjectName(QStringLiteral("io.solvane.field-icon-panel"));
    QPointer<FieldIconController> self(this);
    // Each callback checks the guarded pointer, so a view event after the controller is gone does
    // nothing; hovering drives setExpanded, the second callback chooses screenshotPopup and the
    // third popupPrompt.
    m_view = new FieldIconView(
        [self](bool hovering) {
            if (self)
                self->setExpanded(hovering);
        },
        [self] {
            if (self)
                self->choose(ShortcutAction::screenshotPopup);
        },
        [self] {
            if (self)
                self->choose(ShortcutAction::popupPrompt);
        });
    m_panel->hostPill(m_view, {});
}

} // namespace solvane
