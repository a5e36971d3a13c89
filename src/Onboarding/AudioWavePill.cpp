/*
 * AudioWaveSampler records the latest level into a WaveHistory on each timer tick, and
 * AudioWavePill repaints whenever a sample is added. The widget runs the sampler only while it is
 * shown, starting it in showEvent and stopping it in hideEvent. setLevel only stores the value
 * that the next tick will record. paintEvent draws a shadowed capsule and one rounded bar per
 * height from the history, with the bars' opacity rising from left to right.
 */
#include "Onboarding/AudioWavePill.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSShape.h"

#include <QPainter>
#include <cmath>

namespace solvane {

AudioWaveSampler::AudioWaveSampler(int capacity, QObject *parent)
    : QObject(parent)
    , m_history(capacity)
{
    connect(&m_timer, &QTimer::timeout, this, &AudioWaveSampler::tick);
}

void AudioWaveSampler::start(double intervalSeconds)
{
    // A running timer keeps its interval; it is not restarted.
    if (m_timer.isActive())
        return;
    // Rounded to milliseconds with a floor of 1: 0.05 gives 50 ms, and 0.0001 would give 0, which
    // becomes 1.
    m_timer.start(std::max(1, int(std::lround(intervalSeconds * 1000))));
}

void AudioWaveSampler::stop()
{
    m_timer.stop();
}

void AudioWaveSampler::tick()
{
    // The latest level is appended on every tick, even if it has not changed, so a steady input
    // still fills the history.
    m_history.append(m_latestLevel);
    emit historyChanged();
}

AudioWavePill::AudioWavePill(int barCount, QWidget *parent)
    : QWidget(parent)
    , m_barCount(barCount)
    , m_sampler(new AudioWaveSampler(barCount, this))
{
    setAccessibleName(QStringLiteral("Microphone level"));
    setFixedSize(sizeHint());
    // qOverload picks the no-argument update() overload.
    connect(m_sampler, &AudioWaveSampler::historyChanged, this, qOverload<>(&QWidget::update));
}

QSize AudioWavePill::sizeHint() const
{
    // Bars and gaps are both barWidth wide. Example: 20 bars give 20 × 2.5 + 19 × 2.5 + 28 =
    // 125.5, which rounds up to 126 and grows to 166 wide and 80 tall.
    const double width = m_barCount * barWidth + std::max(m_barCount - 1, 0) * barWidth + 28;
    return QSize(int(std::ceil(width)) + 40, 40 + 40); // room for the shadow
}

void AudioWavePill::setLevel(double level)
{
    m_level = level;
    m_sampler->setLatestLevel(level);
}

void AudioWavePill::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_sampler->setLatestLevel(m_level);
    m_sampler->start(sampleInterval);
}

void AudioWavePill::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_sampler->stop();
}

void AudioWavePill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = m_barCount * barWidth + std::max(m_barCount - 1, 0) * barWidth + 28;
    // The pill is shifted 2 left and 4 up, the opposite of the shadow's offset, so the pill and
    // its shadow stay centred together.
    const QRectF pill((this->width() - width) / 2 - 2, (height() - 40) / 2.0 - 4, width, 40);
    const DSShape capsule = DSShape::capsule();

    // Soft shadow, 2 right and 4 down.
    for (int i = 8; i >= 1; --i) {
        // Eight rings, each with alpha int(0.16 × 255 / 8) = 5, grow outward, so the shadow is
        // darkest where they overlap near the pill.
        QColor shadow(0, 0, 0, int(0.16 * 255 / 8));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawPath(capsule.path(pill.translated(2, 4).adjusted(-i, -i, i, i)));
    }
    painter.setBrush(DSColor::neutral50.resolve(this));
    painter.drawPath(capsule.path(pill));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(DSColor::neutral200.resolve(this), 1));
    painter.drawPath(capsule.path(DSShape::strokeRect(pill, 1)));

    const std::vector<double> heights = m_sampler->history().barHeights(2.5, 30);
    const int n = int(heights.size());
    // With no history, only the empty pill is drawn.
    if (n == 0)
        return;
    // Centres the group of bars in the pill, measured from its actual count rather than barCount.
    const double groupWidth = n * barWidth + (n - 1) * barWidth;
    const double left = pill.left() + (pill.width() - groupWidth) / 2;
    QColor ink = DSColor::neutral950.resolve(this);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        // Opacity runs from 0.35 on the first bar to 1.0 on the last; with n = 3 it is 0.35, 0.675
        // and 1.0. The max keeps a single bar from dividing by zero.
        ink.setAlphaF(0.35 + 0.65 * i / std::max(n - 1, 1));
        painter.setBrush(ink);
        // Bar i starts i × 5 from the left, one bar plus one gap, and is centred vertically.
        const QRectF bar(left + i * 2 * barWidth, pill.center().y() - heights[size_t(i)] / 2, barWidth,
                         heights[size_t(i)]);
        painter.drawPath(capsule.path(bar));
    }
}

} // namespace solvane
