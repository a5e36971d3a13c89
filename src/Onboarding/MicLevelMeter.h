#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Onboarding/AudioLevelSource.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

namespace solvane {

// Smooths the source's levels into `level` and latches `detectedSignal` once
// a clearly audible value arrives. A watchdog restarts a source that never
// delivers, on the same device at first and finally on the system default
// input. Main thread.
class MicLevelMeter : public QObject
{
    Q_OBJECT
public:
    // A level above this (not at it) counts as a signal.
    static constexpr float signalThreshold = 0.06f;

    MicLevelMeter(std::shared_ptr<AudioLevelSource> source, std::vector<Duration> retryDelays,
                  std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~MicLevelMeter() override;

    float level() const { return m_level; }
    bool detectedSignal() const { return m_detectedSignal; }
    std::optional<AudioDeviceID> currentDeviceID() const { return m_currentDeviceID; }
    int retriesUsed() const { return m_retriesUsed; }
    bool isWatching() const { return m_retryTask.has_value(); }
    AudioLevelSource *source() const { return m_source.get(); }

    void start(std::optional<AudioDeviceID> device);
    void restart(std::optional<AudioDeviceID> device);
    void stop();

    // One delivered level, as if from the source (main thread).
    void ingest(float value);

signals:
    // After every delivered level and when the signal latches.
    void changed();

private:
    void beginMetering();
    void scheduleWatchdog();
    void cancelWatchdog();
    void retryIfDead();
    static QCoro::Task<void> watchdog(QPointer<MicLevelMeter> self, std::shared_ptr<Clock> clock, Duration delay,
                                      CancellationToken token);

    std::shared_ptr<AudioLevelSource> m_source;
    std::vector<Duration> m_retryDelays;
    std::shared_ptr<Clock> m_clock;
    float m_level = 0;
    bool m_detectedSignal = false;
    std::optional<CancellationSource> m_retryTask;
    int m_retriesUsed = 0;
    std::optional<AudioDeviceID> m_currentDeviceID;
    bool m_sawCallback = false;
};

} // namespace solvane
