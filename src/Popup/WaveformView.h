#pragma once

#include "Popup/ClockAnimation.h"
#include "Popup/PillServices.h"

#include <QWidget>
#include <array>
#include <vector>

namespace solvane {

// The recording waveform: as many 2.5-px bars as fit the width, 20 px high,
// each bar's height a fixed function of its index and the microphone level,
// so a steady level draws a steady picture. Level changes ease out over
// 0.12 s. Announced as "Recording".
class WaveformView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal viewHeight = 20;
    static constexpr qreal barWidth = 2.5;
    static constexpr qreal barSpacing = 2.5;
    static constexpr Duration levelAnimation = std::chrono::milliseconds(120);

    explicit WaveformView(PillServices services, QWidget *parent = nullptr);

    float level() const { return m_level; }
    void setLevel(float level);

    // The 31 bar weights, each a sixteenth.
    static const std::array<qreal, 31> &pattern();
    static int barCount(qreal width);
    static qreal barHeight(int index, float level);
    // The bar heights as drawn now.
    std::vector<qreal> currentHeights() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<qreal> targetHeights() const;
    // Starts over from the level's heights when the width holds another
    // number of bars (a resize not yet delivered, for one).
    void syncBarCount() const;

    PillServices m_services;
    float m_level = 0;
    mutable std::vector<qreal> m_heights;
    AnimationSlot m_animation;
};

} // namespace solvane
