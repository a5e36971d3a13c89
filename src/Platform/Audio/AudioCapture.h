#pragma once

#include "Foundation/Result.h"
#include "Platform/Audio/AudioInputDevice.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// How a capture began.
struct AudioCaptureStarted
{
    // The requested device could not be opened; the default input records instead.
    bool fellBackToDefault = false;
    // Why the requested device could not be used (for the log).
    QString fallbackReason;
};

using AudioCaptureStartResult = Result<AudioCaptureStarted, QString>;

// Records the microphone as 16 kHz mono signed 16-bit samples, the format
// dictation uploads. One capture at a time.
class AudioCapture
{
public:
    static constexpr int sampleRate = 16000;

    // Called on the capture thread with each chunk of samples as it arrives.
    using SampleHandler = std::function<void(const qint16 *samples, qsizetype count)>;

    virtual ~AudioCapture() = default;

    // Starts capturing from `device`, or from the default input when none is
    // given or the device cannot be opened. Fails with a technical description
    // when no input can be opened; nothing is captured then.
    virtual QCoro::Task<AudioCaptureStartResult> start(std::optional<AudioDeviceID> device,
                                                       SampleHandler onSamples) = 0;

    // Stops capturing. When the returned task completes, `onSamples` is not
    // running and will not be called again. Safe to call when not capturing.
    virtual QCoro::Task<void> stop() = 0;
};

} // namespace solvane
