#include "Popup/RewriteHUDView.h"

#include "DesignSystem/DSColor.h"
#include "Popup/LimitPill.h"
#include "Popup/MessageCapsule.h"
#include "Popup/PillReveal.h"
#include "Popup/RewriteHUDState.h"
#include "Popup/StatusCapsule.h"
#include "Rewrite/RewriteHUDCopy.h"

#include <QGraphicsOpacityEffect>

namespace solvane {

RewriteHUDView::RewriteHUDView(RewriteHUDState &state, PillServices services, QWidget *parent)
    : QWidget(parent), m_state(state), m_services(std::move(services)), m_reveal(new PillReveal(this))
{
    if (!m_services.clock)
        m_services.clock = Clock::system();
    setAttribute(Qt::WA_TranslucentBackground);
    setGraphicsEffect(m_reveal);
    m_reveal->setScale(PillReveal::scaleFor(m_state.revealed(), m_services.reduceMotion()));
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
        return new LimitPill(kind.text, [state = &m_state] { state->onUpgrade(); }, this);
    }
    return nullptr;
}

void RewriteHUDView::rebuild()
{
    m_crossFade.cancel();
    if (m_leaving)
        delete m_leaving;
    QWidget *old = m_current;
    m_current = makePill();
    m_current->resize(m_current->sizeHint());
    m_current->move(0, height() - m_current->height());
    m_current->show();
    updateGeometry();
    if (!old)
        return;
    if (!isVisible() || m_services.reduceMotion()) {
        delete old;
        return;
    }
    // Cross-fade: the old pill fades out above the new one fading in.
    m_leaving = old;
    old->raise();
    auto *outgoing = new QGraphicsOpacityEffect(old);
    old->setGraphicsEffect(outgoing);
    auto *incoming = new QGraphicsOpacityEffect(m_current);
    incoming->setOpacity(0);
    m_current->setGraphicsEffect(incoming);
    QPointer<QWidget> leaving = old;
    QPointer<QWidget> arriving = m_current;
    ClockAnimation::run(
        m_services.clock, kindAnimation, ClockAnimation::easeInOut(),
        [leaving, arriving, outgoing, incoming](qreal t) {
            if (leaving)
                outgoing->setOpacity(1 - t);
            if (arriving)
                incoming->setOpacity(t);
            if (t >= 1.0) {
                if (arriving)
                    arriving->setGraphicsEffect(nullptr);
                if (leaving)
                    leaving->deleteLater();
            }
        },
        m_crossFade.restart());
}

void RewriteHUDView::revealChanged(bool revealed)
{
    const qreal target = PillReveal::scaleFor(revealed, m_services.reduceMotion());
    if (!revealed || m_services.reduceMotion()) {
        m_revealAnimation.cancel();
        m_reveal->setScale(target);
        return;
    }
    const qreal from = m_reveal->scale();
    ClockAnimation::run(
        m_services.clock, revealAnimation, ClockAnimation::easeOut(),
        [this, from, target](qreal t) { m_reveal->setScale(from + (target - from) * t); }, m_revealAnimation.restart());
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
