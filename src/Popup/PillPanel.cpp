/*
 * Hosts the input pill, which fills the panel, and hands each of its handlers through to it. The
 * reveal effect's scale follows the view model: showing animates on the services' clock, while
 * hiding or reduced motion jumps at once. A left press becomes a drag only once the pointer has
 * moved `dragThreshold`; the drag is reported in global points, with `ended` on release. A double
 * click snaps the pill back, and Escape dismisses it.
 */
#include "Popup/PillPanel.h"

#include "Popup/InputPill.h"
#include "Popup/PillReveal.h"
#include "Popup/PopupViewModel.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace solvane {

PillPanel::PillPanel(PopupViewModel &viewModel, PillServices services, Handlers handlers, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_services(std::move(services))
    , m_handlers(std::move(handlers))
    , m_reveal(new PillReveal(this))
{
    // The clock must be set, because revealChanged() runs its animation on it.
    Q_ASSERT(m_services.clock);
    setAttribute(Qt::WA_TranslucentBackground);
    m_pill = new InputPill(m_viewModel, m_services, m_handlers.onSubmit, m_handlers.onUpgrade, this);
    m_pill->onTextPillShown = m_handlers.onTextPillShown;
    m_pill->onFieldKey = m_handlers.onFieldKey;
    m_pill->onFieldEdited = m_handlers.onFieldEdited;
    m_pill->onTextPillHidden = m_handlers.onTextPillHidden;
    m_pill->onRecordingShown = m_handlers.onRecordingShown;
    m_pill->onScreenshotChipShown = m_handlers.onScreenshotChipShown;
    m_pill->setGraphicsEffect(m_reveal);
    // Starts from the model's current state without animating, so the first `changed` signal acts
    // only on a real change.
    m_revealed = m_viewModel.revealed();
    m_reveal->setScale(PillReveal::scaleFor(m_revealed, m_services.reduceMotion()));
    connect(&m_viewModel, &PopupViewModel::changed, this, &PillPanel::revealChanged);
}

QSize PillPanel::sizeHint() const
{
    return m_pill->sizeHint();
}

void PillPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_pill->setGeometry(rect());
}

bool PillPanel::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // The input pill changed what it shows: report the new size.
        m_pill->resize(m_pill->sizeHint());
        updateGeometry();
    }
    return QWidget::event(event);
}

void PillPanel::revealChanged()
{
    const bool revealed = m_viewModel.revealed();
    // `changed` fires for any change to the model; returning here keeps a running reveal from
    // being restarted by unrelated changes.
    if (revealed == m_revealed)
        return;
    m_revealed = revealed;
    const qreal target = PillReveal::scaleFor(revealed, m_services.reduceMotion());
    // Only a reveal animates. Under reduced motion the target is 1.0 either way, so the scale is
    // simply set.
    if (!revealed || m_services.reduceMotion()) {
        m_revealAnimation.cancel();
        m_reveal->setScale(target);
        return;
    }
    // Starts from the current scale, so an interrupted reveal carries on from where it was: with
    // `from` 0.95 and `target` 1.0, t = 0.5 gives 0.975.
    const qreal from = m_reveal->scale();
    ClockAnimation::run(
        m_services.clock, revealAnimation, ClockAnimation::easeOut(),
        [this, from, target](qreal t) { m_reveal->setScale(from + (target - from) * t); }, m_revealAnimation.restart());
}

void PillPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepted even without a dismiss handler, so Escape does not travel on to the parent.
        event->accept();
        if (m_handlers.onDismiss)
            m_handlers.onDismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PillPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Kept in global coordinates, so that moving the window during the drag does not move the
    // reference point.
    m_pressAt = event->globalPosition().toPoint();
    m_dragging = false;
    event->accept();
}

void PillPanel::mouseMoveEvent(QMouseEvent *event)
{
    // Moves with no left press recorded are ignored.
    if (!m_pressAt)
        return;
    const QPoint at = event->globalPosition().toPoint();
    if (!m_dragging) {
        // A move of (2, 1) has length 3, which starts a drag; a move of (1, 1) has length 2 and
        // stays a click.
        if ((at - *m_pressAt).manhattanLength() < dragThreshold)
            return;
        m_dragging = true;
        // From where the press was, so the pill keeps its place under the pointer.
        if (m_handlers.onDrag)
            m_handlers.onDrag(*m_pressAt, DragPhase::changed);
    }
    if (m_handlers.onDrag)
        m_handlers.onDrag(at, DragPhase::changed);
}

void PillPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before clearing, so that `ended` is sent only for a press that became a drag; a plain
    // click sends nothing.
    const bool dragging = m_dragging;
    m_pressAt.reset();
    m_dragging = false;
    if (dragging && m_handlers.onDrag)
        m_handlers.onDrag(event->globalPosition().toPoint(), DragPhase::ended);
}

void PillPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_handlers.onSnapBack)
        m_handlers.onSnapBack();
}

} // namespace solvane
