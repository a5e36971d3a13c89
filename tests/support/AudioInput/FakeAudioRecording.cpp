/*
 * Counts start and stop calls, keeps the last arguments for the test, and replays the failure or
 * output path the test set.
 */
#include "AudioInput/FakeAudioRecording.h"

namespace solvane {

QCoro::Task<Result<Unit, QString>> FakeAudioRecording::start(std::optional<AudioDeviceID> inputDevice,
                                                             std::optional<Duration> silenceWindow,
                                                             LevelHandler onLevel, SilenceHandler onSilence)
{
    ++m_startCalls;
    m_lastDevice = std::move(inputDevice);
    m_lastSilenceWindow = silenceWindow;
    // Device and window are stored even when start fails. A failure returns before the handlers
    // are kept, so level() and silence() still reach earlier handlers, if any.
    if (m_startFailure)
        co_return Result<Unit, QString>(*m_startFailure);
    m_onLevel = std::move(onLevel);
    m_onSilence = std::move(onSilence);
    m_recording = true;
    co_return Result<Unit, QString>(Unit{});
}

QCoro::Task<std::optional<QString>> FakeAudioRecording::stop()
{
    ++m_stopCalls;
    m_recording = false;
    // Gives the set path on every stop, whether or not recording.
    co_return m_output;
}

} // namespace solvane
