/*
 * Builds dictation factories. The on-device one makes a fresh PocketSphinx recognizer and
 * SpeechDictator for each dictation from shared services. The switched one picks between the
 * on-device and cloud factories each time it is called.
 */
#include "AudioInput/OnDeviceDictationFactory.h"

#include "AudioInput/PocketSphinxRecognizer.h"
#include "AudioInput/SpeechDictator.h"
#include "Preferences/AudioInputPreferences.h"

namespace solvane {

DictationFactory onDeviceDictationFactory(OnDeviceDictationServices services)
{
    return [services](bool autoStopOnSilence) -> std::shared_ptr<SpeechDictating> {
        auto defaults = services.defaults;
        auto recognizer = std::make_shared<PocketSphinxRecognizer>(services.decoder, services.capture,
                                                                   services.devices, services.deviceChanges);
        return std::make_shared<SpeechDictator>(
            services.clock, std::move(recognizer), services.permissions,
            [defaults] { return AudioInputPreferences(defaults); }, autoStopOnSilence);
    };
}

DictationFactory switchedDictationFactory(std::shared_ptr<UserDefaults> defaults, DictationFactory cloud,
                                          DictationFactory onDevice)
{
    return [defaults, cloud, onDevice](bool autoStopOnSilence) -> std::shared_ptr<SpeechDictating> {
        // The preference is read on every call, so a change takes effect at the next dictation;
        // with no defaults store or no on-device factory, the cloud factory is used.
        const bool local = defaults && AudioInputPreferences(defaults).onDeviceDictation();
        return local && onDevice ? onDevice(autoStopOnSilence) : cloud(autoStopOnSilence);
    };
}

} // namespace solvane
