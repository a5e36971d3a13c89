#pragma once

#include "AudioInput/AudioRecording.h"

namespace solvane {

// A recorder whose outcome the test sets: the path stop() gives (a file the
// test wrote, a missing one, or none) and whether speech was heard. The
// handlers given to start() are kept so the test can report levels and
// silence as the capture thread would.
class FakeAudioRecording final : public AudioRecording
{
public:
    void setStartFailure(QString description) { m_startFailure = std::move(description); }
    void setOutput(std::optional<QString> path) { m_output = std::move(path); }
    void setHeardSpeech(bool heard) { m_heardSpeech = heard; }

    QCoro::Task<Result<Unit, QString>> start(std::optional<AudioDeviceID> inputDevice,
                                             std::optional<Duration> silenceWindow, LevelHandler onLevel,
                                             SilenceHandler onSilence) override;
    QCoro::Task<std::optional<QString>> stop() override;
    bool heardSpeech() const override { return m_heardSpeech; }

    void level(float value) const { if (m_onLevel) m_onLevel(value); }
    void silence() const { if (m_onSilence) m_onSilence(); }

    bool isRecording() const { return m_recording; }
    int startCalls() const { return m_startCalls; }
    int stopCalls() const { return m_stopCalls; }
    std::optional<AudioDeviceID> lastDevice() const { return m_lastDevice; }
    std::optional<Duration> lastSilenceWindow() const { return m_lastSilenceWindow; }

private:
    std::optional<QString> m_startFailure;
    std::optional<QString> m_output;
    bool m_heardSpeech = true;
    bool m_recording = false;
    LevelHandler m_onLevel;
    SilenceHandler m_onSilence;
    std::optional<AudioDeviceID> m_lastDevice;
    std::optional<Duration> m_lastSilenceWindow;
    int m_startCalls = 0;
    int m_stopCalls = 0;
};

} // namespace solvane
