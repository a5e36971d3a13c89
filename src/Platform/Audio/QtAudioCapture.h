#pragma once

#include "Platform/Audio/AudioCapture.h"

#include <memory>

class QThread;

namespace solvane {

// Captures through QAudioSource on a thread of its own, asking the sound
// server for 16 kHz mono 16-bit samples. One capture object is kept for the
// life of the process: the audio backend must not be torn down right after
// a capture stops.
class QtAudioCapture final : public AudioCapture
{
public:
    QtAudioCapture();
    ~QtAudioCapture() override;

    QCoro::Task<AudioCaptureStartResult> start(std::optional<AudioDeviceID> device, SampleHandler onSamples) override;
    QCoro::Task<void> stop() override;

private:
    class Worker;
    std::unique_ptr<QThread> m_thread;
    Worker *m_worker = nullptr; // lives on m_thread
};

} // namespace solvane
