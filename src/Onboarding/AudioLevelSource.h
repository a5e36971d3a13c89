#pragma once

#include "Platform/Audio/AudioInputDevice.h"

#include <functional>
#include <optional>

namespace solvane {

// Delivers the loudness of the microphone, one value from 0 to 1 per buffer.
class AudioLevelSource
{
public:
    // May be called on any thread.
    using LevelHandler = std::function<void(float level)>;

    virtual ~AudioLevelSource() = default;
    // Starts listening to `device` (none: the system default input); a start
    // while running is ignored. Returns at once.
    virtual void start(std::optional<AudioDeviceID> device, LevelHandler onLevel) = 0;
    // Returns at once; requests are carried out in the order they were made.
    virtual void stop() = 0;
};

} // namespace solvane
