/*
 * Draws a row of rounded bars whose heights come from a cyclic weight table and the current level.
 * m_heights holds what is painted. setLevel eases it toward new targets through the injected
 * clock, resize rebuilds it outright, and paint and currentHeights first rebuild it whenever the
 * width now fits another bar count.
 */
#include "Popup/WaveformView.h"

#include "DesignSystem/DSColor.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace solvane {

WaveformView::WaveformView(PillServices services, QWidget *parent) : QWidget(parent), m_services(std::move(services))
{
    Q_ASSERT(m_services.clock);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(viewHeight));
    setAccessibleName(QStringLiteral("Recording"));
    m_heights = targetHeights();
}

const std::array<qreal, 31> &WaveformView::pattern()
{
    static const std::array<qreal, 31> weights = [] {
        const int sixteenths[31] = {2, 6, 8, 12, 16, 16, 12, 8, 12, 8, 14, 16, 16, 14, 16, 14,
                                    8, 8, 6, 2, 2, 2, 6, 8, 10, 12, 6, 8, 12, 14, 8};
        std::array<qreal, 31> out{};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = sixteenths[i] / 16.0;
        return out;
    }();
    return weights;
}

int WaveformView::barCount(qreal width)
{
    // Each bar takes its own width plus one gap, except the last, hence the added spacing: a width
    // of 100 gives floor(102.5 / 5) = 20 bars, and a width of 0 still gives 1.
    return std::max(1, int(std::floor((width + barSpacing) / (barWidth + barSpacing))));
}

qreal WaveformView::barHeight(int index, float level)
{
    const qreal w = pattern()[size_t(index) % pattern().size()];
    const qreal c = std::clamp(qreal(level), 0.0, 1.0);
    const qreal d = std::sin(12.9898 * index + 78.233 * c) * 43758.5453;
    // j is the fractional part of d scaled into [0.8, 1.2), so the same index and level always
    // give the same jitter.
    const qreal j = (d - std::floor(d)) * 0.4 + 0.8;
    // Height rises from barWidth at level 0 toward viewHeight * w, capped once j * c reaches 1. A
    // weight of 2/16 gives 20 * 0.125 - 2.5 = 0, so that bar stays at 2.5.
    return std::max(barWidth, std::min(j * c, 1.0) * (viewHeight * w - barWidth) + barWidth);
}

std::vector<qreal> WaveformView::targetHeights() const
{
    const int n = barCount(width());
    std::vector<qreal> heights(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        heights[size_t(i)] = barHeight(i, m_level);
    return heights;
}

void WaveformView::syncBarCount() const
{
    if (int(m_heights.size()) != barCount(width()))
        m_heights = targetHeights();
}

std::vector<qreal> WaveformView::currentHeights() const
{
    syncBarCount();
    return m_heights;
}

void WaveformView::setLevel(float level)
{
    if (level == m_level)
        return;
    syncBarCount();
    m_level = level;
    const std::vector<qreal> from = m_heights;
    const std::vector<qreal> to = targetHeights();
    // A different bar count cannot be interpolated index by index, and reduced motion asks for no
    // easing, so in both cases the heights jump straight to the targets.
    if (from.size() != to.size() || m_services.reduceMotion()) {
        m_animation.cancel();
        m_heights = to;
        update();
        return;
    }
    ClockAnimation::run(
        m_services.clock, levelAnimation, ClockAnimation::easeOut(),
        [this, from, to](qreal t) {
            // The bound on m_heights covers a paint-time resync that rebuilt it with another size
            // while the animation runs.
            for (size_t i = 0; i < to.size() && i < m_heights.size(); ++i)
                m_heights[i] = from[i] + (to[i] - from[i]) * t;
            update();
        },
        m_animation.restart());
}

QSize WaveformView::sizeHint() const
{
    return QSize(100, int(viewHeight));
}

void WaveformView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A running animation would keep writing heights meant for the old width; cancelling it lets
    // the new targets stand.
    m_animation.cancel();
    m_heights = targetHeights();
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DSColor::neutral950.resolve(this));
    syncBarCount();
    const int n = int(m_heights.size());
    // The row of bars is centred in the width it is given.
    const qreal rowWidth = n * barWidth + (n - 1) * barSpacing;
    const qreal left = (width() - rowWidth) / 2;
    for (int i = 0; i < n; ++i) {
        const qreal h = m_heights[size_t(i)];
        const QRectF bar(left + i * (barWidth + barSpacing), (height() - h) / 2, barWidth, h);
        p.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
}

} // namespace solvane
