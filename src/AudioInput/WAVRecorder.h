#pragma once

#include "AudioInput/AudioRecording.h"
#include "Foundation/Log.h"
#include "Platform/Audio/AudioCapture.h"

#include <memory>

namespace solvane {

// Records 16 kHz mono 16-bit PCM into a private WAV file ("solvane-dictation-"
// + UUID + ".wav", created exclusively with mode 0600 in the user's runtime
// directory) and measures the input level block by block.
class WAVRecorder final : public AudioRecording
{
public:
    // Blocks of about 85 ms: the unit of level reports and speech detection.
    static constexpr int blockFrames = 1365;
    static constexpr float levelFactor = 12.0f;
    // A block whose RMS reaches this counts as speech.
    static constexpr float speechThreshold = 0.008f;

    // `directory` empty: recordingDirectory().
    WAVRecorder(std::shared_ptr<AudioCapture> capture, std::shared_ptr<Clock> clock,
                         QString directory = {});
    ~WAVRecorder() override;

    QCoro::Task<Result<Unit, QString>> start(std::optional<AudioDeviceID> inputDevice,
                                             std::optional<Duration> silenceWindow, LevelHandler onLevel,
                                             SilenceHandler onSilence) override;
    QCoro::Task<std::optional<QString>> stop() override;
    bool heardSpeech() const override;

    // $XDG_RUNTIME_DIR (private to the user), else the temporary directory.
    static QString recordingDirectory();
    // The level reported for a block of this RMS.
    static float levelForRMS(float rms);

    static const Log &log();

private:
    struct Shared;

    std::shared_ptr<AudioCapture> m_capture;
    std::shared_ptr<Clock> m_clock;
    QString m_directory;
    std::shared_ptr<Shared> m_shared;
    std::optional<QString> m_outputPath;
    bool m_capturing = false;
};

} // namespace solvane
