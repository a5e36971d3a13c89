#pragma once

#include "Popup/ClockAnimation.h"
#include "Popup/PillServices.h"

#include <QPointer>
#include <QWidget>

namespace solvane {

class PillReveal;
class RewriteHUDState;

// The pill of the rewrite status display for the state's kind: "Rewriting"
// with its dots, a checkmark note, one sentence, or the limit pill. A new
// kind replaces the old one in place, cross-fading over 0.15 s; the reveal
// grows the pill from 0.9 to full size over 0.2 s.
class RewriteHUDView : public QWidget
{
    Q_OBJECT
public:
    static constexpr Duration kindAnimation = std::chrono::milliseconds(150);
    static constexpr Duration revealAnimation = std::chrono::milliseconds(200);

    RewriteHUDView(RewriteHUDState &state, PillServices services, QWidget *parent = nullptr);

    // The pill showing now, and its reveal.
    QWidget *current() const { return m_current; }
    PillReveal *reveal() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void revealChanged(bool revealed);
    void setScale(qreal scale);
    QWidget *makePill();

    RewriteHUDState &m_state;
    PillServices m_services;
    qreal m_scale = 1.0;
    QPointer<QWidget> m_current;
    QPointer<QWidget> m_leaving;
    AnimationSlot m_crossFade;
    AnimationSlot m_revealAnimation;
};

} // namespace solvane
