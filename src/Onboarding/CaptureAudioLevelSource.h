#pragma once

#include "Foundation/Log.h"
#include "Foundation/SerialGate.h"
#include "Onboarding/AudioLevelSource.h"

#include <QtGlobal>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class AudioCapture;

// The microphone test's level source over the process's capture object
// (kept alive for the process: the sound backend must not be torn down and
// rebuilt for every restart). Each buffer of 1024 frames becomes one level,
// min(6 · RMS, 1). A device that cannot be used is replaced by the system
// default input, with an error line in the log. Start and stop requests run
// one after another in the order they were made.
class CaptureAudioLevelSource final : public AudioLevelSource
{
public:
    static constexpr int framesPerBuffer = 1024;

    explicit CaptureAudioLevelSource(std::shared_ptr<AudioCapture> capture);
    ~CaptureAudioLevelSource() override;

    void start(std::optional<AudioDeviceID> device, LevelHandler onLevel) override;
    void stop() override;

    bool isRunning() const { return m_state->running; }
    // Waits until every request made so far has been carried out.
    QCoro::Task<void> settled();

    // The level of one buffer of 16-bit samples; 0 for an empty one.
    static float rms(const qint16 *samples, qsizetype count);

private:
    struct State
    {
        bool running = false;
        SerialGate gate;
    };
    static QCoro::Task<void> doStart(std::shared_ptr<AudioCapture> capture, std::shared_ptr<State> state,
                                     std::optional<AudioDeviceID> device, LevelHandler onLevel);
    static QCoro::Task<void> doStop(std::shared_ptr<AudioCapture> capture, std::shared_ptr<State> state);

    std::shared_ptr<AudioCapture> m_capture;
    std::shared_ptr<State> m_state;
};

} // namespace solvane
