#pragma once

#include "Onboarding/WaveHistory.h"

#include <QTimer>
#include <QWidget>

namespace solvane {

// Samples a level at a fixed period into a history of bar values. Main thread.
class AudioWaveSampler : public QObject
{
    Q_OBJECT
public:
    explicit AudioWaveSampler(int capacity, QObject *parent = nullptr);

    const WaveHistory &history() const { return m_history; }
    double latestLevel() const { return m_latestLevel; }
    void setLatestLevel(double level) { m_latestLevel = level; }
    bool isRunning() const { return m_timer.isActive(); }

    // Keeps a running timer.
    void start(double intervalSeconds);
    void stop();
    // One tick: the latest level joins the history.
    void tick();

signals:
    void historyChanged();

private:
    WaveHistory m_history;
    double m_latestLevel = 0;
    QTimer m_timer;
};

// A capsule showing the recent microphone level as a row of thin bars, the
// newest on the right and darkest; it samples 20 times a second while shown.
class AudioWavePill : public QWidget
{
    Q_OBJECT
public:
    static constexpr double barWidth = 2.5;
    static constexpr double sampleInterval = 0.05;

    explicit AudioWavePill(int barCount, QWidget *parent = nullptr);

    void setLevel(double level);
    double level() const { return m_level; }
    AudioWaveSampler *sampler() const { return m_sampler; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_barCount;
    double m_level = 0;
    AudioWaveSampler *m_sampler;
};

} // namespace solvane
