/*
 * Implements the capture that tests feed. start() counts the call and records the device, and may
 * wait on a Waker until releaseStart() or destruction fires it. It then either fails with the set
 * description or stores the sample handler. push() and pushTone() pass samples straight to that
 * handler, and stop() clears it, so capturing means having a handler.
 */
#include "Platform/Audio/FakeAudioCapture.h"

#include "Foundation/Waker.h"

namespace solvane {

// A start still held when the fake is destroyed is fired with false, so its waiter is woken before
// the object goes away.
FakeAudioCapture::~FakeAudioCapture()
{
    if (m_startWaker)
        m_startWaker->fire(false);
}

void FakeAudioCapture::releaseStart()
{
    if (m_startWaker)
        m_startWaker->fire(true);
}

QCoro::Task<AudioCaptureStartResult> FakeAudioCapture::start(std::optional<AudioDeviceID> device,
                                                             SampleHandler onSamples)
{
    ++m_startCalls;
    m_lastDevice = device;
    // The waker lives in m_startWaker only while a start waits, so releaseStart() called when
    // nothing is held does nothing.
    if (m_holdStart) {
        auto waker = std::make_shared<Waker>();
        m_startWaker = waker;
        WakerAwaiter awaiter(waker);
        co_await awaiter;
        m_startWaker.reset();
    }
    // A failure leaves m_handler as it was, so a capture started earlier still receives pushes.
    if (m_startFailure)
        co_return AudioCaptureStartResult(*m_startFailure);
    m_handler = std::move(onSamples);
    AudioCaptureStarted started;
    // A fallback is reported only when a specific device was asked for; when start() is given
    // nullopt (the default input), setFallback has no effect.
    if (m_fallback && device) {
        started.fellBackToDefault = true;
        started.fallbackReason = *m_fallback;
    }
    co_return AudioCaptureStartResult(started);
}

QCoro::Task<void> FakeAudioCapture::stop()
{
    ++m_stopCalls;
    m_handler = nullptr;
    co_return;
}

bool FakeAudioCapture::push(const std::vector<qint16> &samples)
{
    if (!m_handler)
        return false;
    m_handler(samples.data(), qsizetype(samples.size()));
    return true;
}

std::vector<qint16> FakeAudioCapture::tone(qint16 amplitude, int frames)
{
    // Example: tone(1000, 4) gives 1000, -1000, 1000, -1000; every sample has magnitude 1000, so
    // the RMS is 1000 / 32768.
    std::vector<qint16> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[size_t(i)] = (i % 2 == 0) ? amplitude : qint16(-amplitude);
    return samples;
}

bool FakeAudioCapture::pushTone(qint16 amplitude, int frames)
{
    return push(tone(amplitude, frames));
}

} // namespace solvane
