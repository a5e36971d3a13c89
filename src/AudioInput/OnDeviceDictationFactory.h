#pragma once

#include "AudioInput/PermissionRequesting.h"
#include "AudioInput/SpeechDecoder.h"
#include "AudioInput/SpeechDictating.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Platform/Audio/AudioCapture.h"
#include "Platform/Audio/AudioDeviceChanges.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"

#include <memory>

namespace solvane {

// What every on-device dictator of the running application shares; the
// composition root builds these once.
struct OnDeviceDictationServices
{
    std::shared_ptr<PermissionRequesting> permissions;
    std::shared_ptr<AudioCapture> capture;
    std::shared_ptr<AudioDeviceEnumerating> devices;
    std::shared_ptr<AudioDeviceChanges> deviceChanges;
    // One decoder for the process, so the model loads once and stays warm
    // between dictations.
    std::shared_ptr<SpeechDecoder> decoder;
    // The store the audio settings are read from at every start.
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<Clock> clock;
};

// The popup's dictation factory for recognition on this computer: a new
// on-device dictator, with its own session, for every dictation.
DictationFactory onDeviceDictationFactory(OnDeviceDictationServices services);

// Reads the switch at every dictation and builds with the factory it picks.
DictationFactory switchedDictationFactory(std::shared_ptr<UserDefaults> defaults, DictationFactory cloud,
                                          DictationFactory onDevice);

} // namespace solvane
