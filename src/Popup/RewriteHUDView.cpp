/*
 * Builds and animates the status pill for the shared state's kind. Each kindChanged rebuilds: a
 * new pill carrying its own PillReveal is placed bottom-left, and the old one fades out above it
 * before being deleted. revealChanged sets or animates the scale of every pill still alive.
 * m_current and m_leaving are QPointers, so pills deleted elsewhere read as null.
 */
#include "Popup/RewriteHUDView.h"

#include "DesignSystem/DSColor.h"
#include "Popup/LimitPill.h"
#include "Popup/MessageCapsule.h"
#include "Popup/PillReveal.h"
#include "Popup/RewriteHUDState.h"
#include "Popup/StatusCapsule.h"
#include "Rewrite/RewriteHUDCopy.h"


namespace solvane {

RewriteHUDView::RewriteHUDView(RewriteHUDState &state, PillServices services, QWidget *parent)
    : QWidget(parent), m_state(state), m_services(std::move(services))
{
    Q_ASSERT(m_services.clock);
    setAttribute(Qt::WA_TranslucentBackground);
    // Taken from the state before the first build, so the first pill starts at the right scale.
    m_scale = PillReveal::scaleFor(m_state.revealed(), m_services.reduceMotion());
    connect(&m_state, &RewriteHUDState::kindChanged, this, &RewriteHUDView::rebuild);
    connect(&m_state, &RewriteHUDState::revealedChanged, this, &RewriteHUDView::revealChanged);
    rebuild();
}

QWidget *RewriteHUDView::makePill()
{
    const RewriteHUDKind kind = m_state.kind();
    switch (kind.kind) {
    case RewriteHUDKind::Case::working:
        return new StatusCapsule(RewriteHUDCopy::working(), false, m_services, this);
    case RewriteHUDKind::Case::done:
        return new MessageCapsule(QStringLiteral("checkmark"), DSColor::neutral950, RewriteHUDCopy::done(),
                                  this);
    case RewriteHUDKind::Case::copied:
        return new MessageCapsule(QStringLiteral("checkmark"), DSColor::neutral950,
                                  RewriteHUDCopy::copied(), this);
    case RewriteHUDKind::Case::message:
        return new MessageCapsule(std::nullopt, DSColor::neutral950, kind.text, this);
    case RewriteHUDKind::Case::limit:
        // The limit pill's action calls through the state, whose onUpgrade the controller has set.
        return new LimitPill(kind.text, [state = &m_state] { state->onUpgrade(); }, this);
    }
    return nullptr;
}

PillReveal *RewriteHUDView::reveal() const
{
    return m_current ? qobject_cast<PillReveal *>(m_current->graphicsEffect()) : nullptr;
}

void RewriteHUDView::setScale(qreal scale)
{
    m_scale = scale;
    for (QWidget *pill : {m_current.data(), m_leaving.data()})
        if (auto *effect = pill ? qobject_cast<PillReveal *>(pill->graphicsEffect()) : nullptr)
            effect->setScale(scale);
}

void RewriteHUDView::rebuild()
{
    // A cross-fade still running is stopped and its leaving pill deleted at once, so at most two
    // pills exist.
    m_crossFade.cancel();
    if (m_leaving)
        delete m_leaving;
    QWidget *old = m_current;
    m_current = makePill();
    // Each pill carries its own reveal, which also fades it: the view itself
    // has no effect, so none is nested.
    auto *reveal = new PillReveal(m_current);
    reveal->setScale(m_scale);
    m_current->setGraphicsEffect(reveal);
    m_current->resize(m_current->sizeHint());
    m_current->move(0, height() - m_current->height());
    m_current->show();
    // The view's sizeHint follows the current pill, so the layout is told it may have changed.
    updateGeometry();
    if (!old)
        return;
    // The first pill, a hidden view or reduced motion all swap the pill without a cross-fade.
    if (!isVisible() || m_services.reduceMotion()) {
        delete old;
        return;
    }
    // Cross-fade: the old pill fades out above the new one fading in.
    m_leaving = old;
    old->raise();
    QPointer<PillReveal> outgoing = qobject_cast<PillReveal *>(old->graphicsEffect());
    QPointer<PillReveal> incoming = reveal;
    incoming->setOpacity(0);
    QPointer<QWidget> leaving = old;
    ClockAnimation::run(
        m_services.clock, kindAnimation, ClockAnimation::easeInOut(),
        [leaving, outgoing, incoming](qreal t) {
            if (outgoing)
                outgoing->setOpacity(1 - t);
            if (incoming)
                incoming->setOpacity(t);
            // The leaving pill is deleted only once the fade has reached its end.
            if (t >= 1.0 && leaving)
                leaving->deleteLater();
        },
        m_crossFade.restart());
}

void RewriteHUDView::revealChanged(bool revealed)
{
    const qreal target = PillReveal::scaleFor(revealed, m_services.reduceMotion());
    // Shrinking to the reveal scale is instant; only growth animates. It starts from the current
    // scale, so an interrupted growth resumes: from 0.9 towards 1.0, halfway through the eased
    // time, gives 0.95.
    if (!revealed || m_services.reduceMotion()) {
        m_revealAnimation.cancel();
        setScale(target);
        return;
    }
    const qreal from = m_scale;
    ClockAnimation::run(
        m_services.clock, revealAnimation, ClockAnimation::easeOut(),
        [this, from, target](qreal t) { setScale(from + (target - from) * t); }, m_revealAnimation.restart());
}

void RewriteHUDView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every pill sits in the bottom-left corner, next to its anchor.
    for (QWidget *pill : {m_current.data(), m_leaving.data()})
        if (pill)
            pill->move(0, height() - pill->height());
}

QSize RewriteHUDView::sizeHint() const
{
    return m_current ? m_current->sizeHint() : QSize();
}

} // namespace solvane
