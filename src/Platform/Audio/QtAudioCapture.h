#pragma once

#include "Platform/Audio/AudioCapture.h"
#include "Platform/Audio/AudioDeviceChanges.h"

#include <QAudioDevice>

#include <QByteArray>
#include <memory>

class QThread;

namespace solvane {

class PulseAudioDevices;

// Captures through QAudioSource on a thread of its own, asking the sound
// server for 16 kHz mono 16-bit samples. One capture object is kept for the
// life of the process: the audio backend must not be torn down right after
// a capture stops. A capture started without a device of its own (or that
// fell back to the default) follows the sound server's default input when it
// changes.
class QtAudioCapture final : public AudioCapture
{
public:
    // `devices`, when given, tells which input is the server's default and
    // when that changes (Qt's own idea of the default does not follow it).
    explicit QtAudioCapture(std::shared_ptr<PulseAudioDevices> devices = nullptr);
    ~QtAudioCapture() override;

    QCoro::Task<AudioCaptureStartResult> start(std::optional<AudioDeviceID> device, SampleHandler onSamples) override;
    QCoro::Task<void> stop() override;

private:
    class Worker;
    void followDefault();
    QAudioDevice currentDefault() const;
    std::shared_ptr<PulseAudioDevices> m_devices;
    std::unique_ptr<AudioDeviceChanges::Subscription> m_defaultChanges;
    bool m_followingDefault = false;
    QByteArray m_recordingID;
    std::unique_ptr<QThread> m_thread;
    Worker *m_worker = nullptr; // lives on m_thread
};

} // namespace solvane
