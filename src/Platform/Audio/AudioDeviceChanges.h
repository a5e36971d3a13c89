#pragma once

#include <functional>
#include <memory>

namespace solvane {

// Reports changes of the input device list.
class AudioDeviceChanges
{
public:
    class Subscription
    {
    public:
        virtual ~Subscription() = default;
    };

    virtual ~AudioDeviceChanges() = default;

    // Calls `onChange` on the main thread after every change of the device
    // list (a device added, removed or changed) until the subscription is
    // destroyed; nothing is called after that.
    [[nodiscard]] virtual std::unique_ptr<Subscription> subscribe(std::function<void()> onChange) = 0;
};

} // namespace solvane
