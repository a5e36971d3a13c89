#pragma once

#include "AIClient/TranscriptionClient.h"
#include "AudioInput/CloudTranscript.h"
#include "AudioInput/OutputVolumeDucker.h"
#include "AudioInput/PermissionRequesting.h"
#include "AudioInput/SpeechDictating.h"
#include "Foundation/Clock.h"
#include "Platform/Audio/AudioCapture.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"

#include <memory>

namespace solvane {

// What every cloud dictator of the running application shares; the
// composition root builds these once.
struct CloudDictationServices
{
    std::shared_ptr<PermissionRequesting> permissions;
    std::shared_ptr<AudioCapture> capture;
    std::shared_ptr<AudioDeviceEnumerating> devices;
    // One ducker for the process, so lowering and restoring stay in order.
    std::shared_ptr<OutputVolumeDucker> ducker;
    // The store the audio settings are read from at every start.
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<Clock> clock;
};

// The quota, plan and offline failures of the transcription client become
// their own transcription errors; every other failure passes on with its
// technical description.
CloudTranscriptionFailure cloudTranscriptionFailure(const TranscriptionError &error);

// The transcription function over the backend's transcription client.
CloudTranscribe cloudTranscription(std::shared_ptr<TranscriptionClient> client);

// The popup's dictation factory: a new cloud dictator, with its own recorder,
// for every dictation.
DictationFactory cloudDictationFactory(CloudTranscribe transcribe, CloudDictationServices services);

} // namespace solvane
