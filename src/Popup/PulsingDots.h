#pragma once

#include "Popup/ClockAnimation.h"
#include "Popup/PillServices.h"

#include <QWidget>

namespace solvane {

// Three small dots pulsing one after another, the "still working" mark of a
// status capsule. They tick with the clock at the display's frame rate while
// shown; with reduced motion they stand still at full strength, and paused
// they keep the look of their last tick. Hidden from assistive technology.
class PulsingDots : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal dotSize = 2;
    static constexpr qreal spacing = 1.5;
    static constexpr qreal bottomPadding = 1;
    static constexpr qreal period = 1.1;
    static constexpr qreal stagger = 0.15;

    PulsingDots(PillServices services, bool paused = false, QWidget *parent = nullptr);

    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Whether frames are being produced now.
    bool isTicking() const { return m_ticking; }

    // Dot `index` (0 to 2) at `t` seconds: between 0.25 and 1, period 1.1 s,
    // each dot 0.15 s behind the one before.
    static qreal opacity(double t, int index);
    // The opacities as drawn now.
    qreal currentOpacity(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTicking();
    QCoro::Task<void> tick(CancellationToken token);
    double seconds() const;

    PillServices m_services;
    bool m_paused;
    bool m_ticking = false;
    double m_time = 0;
    AnimationSlot m_timeline;
};

} // namespace solvane
