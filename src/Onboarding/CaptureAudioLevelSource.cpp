/*
 * Turns raw 16-bit capture buffers into microphone levels and runs start and stop requests through
 * the shared state's gate. start() and stop() launch coroutines that are not awaited and hold only
 * shared pointers to the capture and the state, so they do not depend on this object staying
 * alive. Each coroutine first waits at the gate and keeps its pass until it ends. doStart installs
 * a sample handler that accumulates squares across chunks and reports a level every
 * framesPerBuffer frames. When a named device fails, doStart tries the default input. settled()
 * passes through the gate once to wait for the requests queued before it.
 */
#include "Onboarding/CaptureAudioLevelSource.h"

#include "Platform/Audio/AudioCapture.h"

#include <cmath>

namespace solvane {

namespace {

const Log &micLog()
{
    static const Log log(QStringLiteral("mic"));
    return log;
}

// Names a device for log lines: its ID read as UTF-8, or "default" when none is given.
QString describe(const std::optional<AudioDeviceID> &device)
{
    return device ? QString::fromUtf8(device->value) : QStringLiteral("default");
}

// Sums squares across the capture's chunks and hands on one level per
// 1024 frames. Lives on the capture thread only.
struct Accumulator
{
    double sumOfSquares = 0;
    int frames = 0;
};

} // namespace

CaptureAudioLevelSource::CaptureAudioLevelSource(std::shared_ptr<AudioCapture> capture)
    : m_capture(std::move(capture))
    , m_state(std::make_shared<State>())
{
}

CaptureAudioLevelSource::~CaptureAudioLevelSource() = default;

float CaptureAudioLevelSource::rms(const qint16 *samples, qsizetype count)
{
    if (!samples || count <= 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Each sample is divided by 32768, the mean of the squares is rooted, and the result is
        // multiplied by 6 and capped at 1. For example, a constant 1638 gives about 0.05 · 6 ≈
        // 0.3, and a constant 16384 gives 0.5 · 6 = 3, capped to 1.
        const double value = samples[i] / 32768.0;
        sum += value * value;
    }
    return float(std::min(6.0 * std::sqrt(sum / double(count)), 1.0));
}

void CaptureAudioLevelSource::start(std::optional<AudioDeviceID> device, LevelHandler onLevel)
{
    // Not awaited: the coroutine gets its own shared copies of the capture and the state.
    auto task = doStart(m_capture, m_state, std::move(device), std::move(onLevel));
    Q_UNUSED(task);
}

void CaptureAudioLevelSource::stop()
{
    auto task = doStop(m_capture, m_state);
    Q_UNUSED(task);
}

QCoro::Task<void> CaptureAudioLevelSource::settled()
{
    // The state pointer is copied so it stays alive across the suspension. The pass is dropped at
    // once, so this only waits for earlier holders of the gate.
    auto state = m_state;
    auto pass = co_await state->gate.enter();
}

QCoro::Task<void> CaptureAudioLevelSource::doStart(std::shared_ptr<AudioCapture> capture, std::shared_ptr<State> state,
                                                   std::optional<AudioDeviceID> device, LevelHandler onLevel)
{
    // The pass is held to the end of the coroutine, so a queued stop cannot run between this
    // start's awaits.
    auto pass = co_await state->gate.enter();
    // A start while already running is ignored, even one with a different device or handler.
    if (state->running)
        co_return;
    // The accumulator is shared by every copy of the handler and carries partial buffers across
    // chunks. For example, four chunks of 300 frames produce one level during the fourth chunk and
    // leave 176 frames counted toward the next.
    auto handler = [onLevel, accumulator = std::make_shared<Accumulator>()](const qint16 *samples, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i) {
            const double value = samples[i] / 32768.0;
            accumulator->sumOfSquares += value * value;
            if (++accumulator->frames == framesPerBuffer) {
                // Same formula as rms(), over exactly framesPerBuffer frames.
                const double level = 6.0 * std::sqrt(accumulator->sumOfSquares / framesPerBuffer);
                accumulator->sumOfSquares = 0;
                accumulator->frames = 0;
                onLevel(float(std::min(level, 1.0)));
            }
        }
    };
    auto started = co_await capture->start(device, handler);
    if (started.ok()) {
        // The capture may fall back to the default input on its own; that is logged only when a
        // specific device was asked for.
        if (started.value().fellBackToDefault && device) {
            micLog().error("CaptureAudioLevelSource: opening device {} failed — {}", describe(device),
                           started.value().fallbackReason);
            micLog().error("CaptureAudioLevelSource: device {} unusable — falling back to the system default input",
                           describe(device));
        }
        // running is set only after a successful start, so stop() does nothing after a failed one.
        state->running = true;
        co_return;
    }
    micLog().error("CaptureAudioLevelSource: capture failed on {} — {}", describe(device), started.error());
    // With no device named there is nothing to fall back to, and the source stays stopped.
    if (!device)
        co_return;
    micLog().error("CaptureAudioLevelSource: device {} unusable — falling back to the system default input",
                   describe(device));
    // The same handler, and so the same accumulator, is reused for the default input.
    auto fallback = co_await capture->start(std::nullopt, handler);
    if (fallback.ok())
        state->running = true;
    else
        micLog().error("CaptureAudioLevelSource: capture failed on {} — {}", describe(std::nullopt), fallback.error());
}

QCoro::Task<void> CaptureAudioLevelSource::doStop(std::shared_ptr<AudioCapture> capture, std::shared_ptr<State> state)
{
    auto pass = co_await state->gate.enter();
    if (!state->running)
        co_return;
    state->running = false;
    co_await capture->stop();
}

} // namespace solvane
