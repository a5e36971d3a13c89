#pragma once

#include "Onboarding/AudioLevelSource.h"

#include <vector>

namespace solvane {

// Records what the meter asks of its source; deliver() hands a level to the
// current handler on the calling thread.
class FakeAudioLevelSource final : public AudioLevelSource
{
public:
    void start(std::optional<AudioDeviceID> device, LevelHandler onLevel) override
    {
        starts.push_back(device);
        handler = std::move(onLevel);
        running = true;
    }
    void stop() override
    {
        ++stops;
        running = false;
    }
    bool deliver(float level)
    {
        if (!running || !handler)
            return false;
        handler(level);
        return true;
    }

    std::vector<std::optional<AudioDeviceID>> starts;
    int stops = 0;
    bool running = false;
    LevelHandler handler;
};

} // namespace solvane
