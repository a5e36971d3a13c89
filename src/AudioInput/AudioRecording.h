#pragma once

#include "Foundation/Clock.h"
#include "Foundation/Result.h"
#include "Platform/Audio/AudioInputDevice.h"

#include <QString>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Records the microphone into a WAV file for one dictation at a time.
class AudioRecording
{
public:
    // Called on the capture thread; must be safe to call from any thread.
    using LevelHandler = std::function<void(float level)>;
    using SilenceHandler = std::function<void()>;

    virtual ~AudioRecording() = default;

    // Starts recording from `inputDevice` (none: the default input) into a
    // new file. `onLevel` gets the level (0 to 1) of every block; `onSilence`
    // is called once when, after speech, `silenceWindow` passed without any.
    // Fails with a technical description; nothing is left behind then.
    virtual QCoro::Task<Result<Unit, QString>> start(std::optional<AudioDeviceID> inputDevice,
                                                     std::optional<Duration> silenceWindow, LevelHandler onLevel,
                                                     SilenceHandler onSilence) = 0;

    // Stops capturing, writes what was still arriving, completes the file and
    // gives its path; nothing when there is no recording. The file is whole
    // when the path is given. The recorder never deletes it: its user does.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;

    // Whether the last recording had a block at speech level.
    virtual bool heardSpeech() const = 0;
};

} // namespace solvane
