/*
 * Drives an audio level source for the main thread, smoothing its levels and restarting the source
 * when it stays silent. start() resets the retry count, begins metering and arms a watchdog.
 * Levels are passed to the main thread and fed to ingest(). When the watchdog's delay elapses with
 * no level seen, retryIfDead() restarts the source on the same device until the retry delays are
 * used up. If a device was named, it then makes one last try on the default input. stop() cancels
 * the watchdog and stops the source.
 */
#include "Onboarding/MicLevelMeter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <cmath>

namespace solvane {

MicLevelMeter::MicLevelMeter(std::shared_ptr<AudioLevelSource> source, std::vector<Duration> retryDelays,
                             std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_retryDelays(std::move(retryDelays))
    , m_clock(std::move(clock))
{
}

MicLevelMeter::~MicLevelMeter()
{
    // The source keeps running: its owner stops it.
    cancelWatchdog();
}

void MicLevelMeter::start(std::optional<AudioDeviceID> device)
{
    m_currentDeviceID = std::move(device);
    m_retriesUsed = 0;
    m_sawCallback = false;
    beginMetering();
    scheduleWatchdog();
}

void MicLevelMeter::restart(std::optional<AudioDeviceID> device)
{
    stop();
    start(std::move(device));
}

void MicLevelMeter::stop()
{
    cancelWatchdog();
    m_source->stop();
}

void MicLevelMeter::beginMetering()
{
    // The guarded pointer makes levels queued after the meter is destroyed fall through
    // harmlessly.
    QPointer<MicLevelMeter> meter(this);
    // Levels arrive on the capture thread; each one is handed to the main thread.
    m_source->start(m_currentDeviceID, [meter](float level) {
        QMetaObject::invokeMethod(
            qApp, [meter, level] {
                if (meter)
                    meter->ingest(level);
            },
            Qt::QueuedConnection);
    });
}

void MicLevelMeter::ingest(float value)
{
    m_sawCallback = true;
    const float x = value >= 0 ? std::min(value, 1.0f) : 0.0f; // NaN fails the test too
    // Exponential smoothing. Starting from 0, three levels of 1.0 give 0.4, 0.64 and then 0.784.
    m_level = 0.4f * x + 0.6f * m_level;
    // The latch tests the clamped raw value, not the smoothed level, and nothing here ever clears
    // it.
    if (x > signalThreshold)
        m_detectedSignal = true;
    emit changed();
}

void MicLevelMeter::cancelWatchdog()
{
    if (m_retryTask) {
        m_retryTask->cancel();
        m_retryTask.reset();
    }
}

void MicLevelMeter::scheduleWatchdog()
{
    cancelWatchdog();
    const int n = int(m_retryDelays.size());
    if (n == 0)
        return;
    // A named device gets one extra turn for the switch to the default input. With delays {1s, 2s}
    // and a device, the watchdog runs up to three times, and the third run reuses the last delay.
    const int limit = n + (m_currentDeviceID ? 1 : 0);
    if (m_retriesUsed >= limit)
        return;
    const Duration delay = m_retryDelays[size_t(std::min(m_retriesUsed, n - 1))];
    m_retryTask.emplace();
    auto task = watchdog(this, m_clock, delay, m_retryTask->token());
    Q_UNUSED(task);
}

QCoro::Task<void> MicLevelMeter::watchdog(QPointer<MicLevelMeter> self, std::shared_ptr<Clock> clock,
                                          Duration delay, CancellationToken token)
{
    const bool slept = co_await clock->sleep(delay, token);
    // Both a sleep cut short and a cancellation that came after the sleep ended stop here.
    if (!slept || token.isCancelled())
        co_return;
    if (self)
        self->retryIfDead();
}

void MicLevelMeter::retryIfDead()
{
    // Any level since the last (re)start means the source works, so the watchdog ends.
    if (m_sawCallback) {
        m_retryTask.reset();
        return;
    }
    const int n = int(m_retryDelays.size());
    if (m_retriesUsed < n) {
        ++m_retriesUsed;
        // The flag is cleared, so only a level from the new start counts.
        m_source->stop();
        m_sawCallback = false;
        beginMetering();
        scheduleWatchdog();
        return;
    }
    // Every retry on the default input has failed, so the meter gives up and stops watching.
    if (!m_currentDeviceID) {
        m_retryTask.reset();
        return;
    }
    m_currentDeviceID.reset();
    m_source->stop();
    m_sawCallback = false;
    beginMetering();
    // Ends the watchdog: the retries now fill the limit of the default input.
    scheduleWatchdog();
}

} // namespace solvane
