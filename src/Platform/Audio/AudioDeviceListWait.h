#pragma once

#include "Foundation/Clock.h"

#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class AudioDeviceChanges;
class AudioDeviceEnumerating;

// Waits until `devices` knows the sound server's list, woken by the device
// change events, for at most `limit`; whether it is known. Answers at once
// when it is known already, and when there is nothing to wait with.
QCoro::Task<bool> waitForDeviceList(std::shared_ptr<const AudioDeviceEnumerating> devices,
                                    std::shared_ptr<AudioDeviceChanges> changes, std::shared_ptr<Clock> clock,
                                    Duration limit);

} // namespace solvane
