#pragma once

#include "Platform/Audio/AudioDeviceChanges.h"

#include <functional>
#include <memory>

namespace solvane {

// Calls `onChange` on the main thread after every change of the input device
// list, from construction until it is destroyed.
class AudioDeviceListObserver
{
public:
    AudioDeviceListObserver(std::shared_ptr<AudioDeviceChanges> changes, std::function<void()> onChange)
        : m_changes(std::move(changes)), m_subscription(m_changes->subscribe(std::move(onChange)))
    {
    }

private:
    std::shared_ptr<AudioDeviceChanges> m_changes;
    std::unique_ptr<AudioDeviceChanges::Subscription> m_subscription;
};

} // namespace solvane
