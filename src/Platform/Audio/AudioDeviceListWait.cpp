/*
 * Waits for the device list with a cancellation token that the change subscription fires once the
 * list is known. The timed sleep on the clock ends on that signal or at `limit`.
 */
#include "Platform/Audio/AudioDeviceListWait.h"

#include "Platform/Audio/AudioDeviceChanges.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"

namespace solvane {

QCoro::Task<bool> waitForDeviceList(std::shared_ptr<const AudioDeviceEnumerating> devices,
                                    std::shared_ptr<AudioDeviceChanges> changes, std::shared_ptr<Clock> clock,
                                    Duration limit)
{
    if (!devices || devices->isListKnown())
        co_return true;
    if (!changes || !clock)
        co_return false;
    CancellationSource known;
    // Runs on each device change and wakes the sleep early only once the list is known.
    const auto subscription = changes->subscribe([devices, known]() mutable {
        if (devices->isListKnown())
            known.cancel();
    });
    // The list may have come between the first look and the subscription.
    if (!devices->isListKnown())
        co_await clock->sleep(limit, known.token());
    // Checked again after the sleep, so a timeout gives false unless the list arrived just in
    // time.
    co_return devices->isListKnown();
}

} // namespace solvane
