#pragma once

#include "Platform/Audio/AudioCapture.h"

#include <memory>
#include <vector>

namespace solvane {

class Waker;

// A capture that the test feeds: push() hands samples to the handler at once,
// on the calling thread, while capturing.
class FakeAudioCapture final : public AudioCapture
{
public:
    ~FakeAudioCapture() override;

    void setStartFailure(QString description) { m_startFailure = std::move(description); }
    // The requested device "cannot be opened": the default input records.
    void setFallback(QString reason) { m_fallback = std::move(reason); }
    // start() waits until releaseStart().
    void holdStart() { m_holdStart = true; }
    void releaseStart();

    QCoro::Task<AudioCaptureStartResult> start(std::optional<AudioDeviceID> device, SampleHandler onSamples) override;
    QCoro::Task<void> stop() override;

    // False when not capturing (the samples are dropped).
    bool push(const std::vector<qint16> &samples);
    // `frames` samples alternating +a/-a, whose RMS is a / 32768.
    bool pushTone(qint16 amplitude, int frames);
    static std::vector<qint16> tone(qint16 amplitude, int frames);

    bool isCapturing() const { return bool(m_handler); }
    int startCalls() const { return m_startCalls; }
    int stopCalls() const { return m_stopCalls; }
    std::optional<AudioDeviceID> lastDevice() const { return m_lastDevice; }

private:
    SampleHandler m_handler;
    std::optional<QString> m_startFailure;
    std::optional<QString> m_fallback;
    std::optional<AudioDeviceID> m_lastDevice;
    std::shared_ptr<Waker> m_startWaker;
    bool m_holdStart = false;
    int m_startCalls = 0;
    int m_stopCalls = 0;
};

} // namespace solvane
