#pragma once

#include "AudioInput/AudioRecording.h"
#include "AudioInput/CloudTranscript.h"
#include "AudioInput/OutputVolumeDucker.h"
#include "AudioInput/PermissionRequesting.h"
#include "AudioInput/SpeechDictating.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"
#include "Preferences/AudioInputPreferences.h"

#include <memory>

namespace solvane {

// Dictation through the backend: records the microphone into a WAV file,
// lowers other audio meanwhile, and when the dictation ends hands the whole
// file to the transcription function. One dictator serves one dictation.
//
// Destroying a dictator ends its dictation quietly: capture stops, the
// volume comes back and the file is deleted; no event is yielded.
class CloudDictator final : public SpeechDictating
{
public:
    static constexpr double silenceWindowSeconds = 1.5;
    // Recordings of this size or less hold no speech worth sending.
    static constexpr qsizetype smallestSentBytes = 1025;
    static inline const QString noAudioCapturedText = QStringLiteral("no audio captured");

    using PreferencesProvider = std::function<AudioInputPreferences()>;

    // `ducker` none: the output volume is never touched.
    CloudDictator(CloudTranscribe transcribe, std::shared_ptr<PermissionRequesting> permissions,
                  std::shared_ptr<AudioRecording> recorder, bool autoStopOnSilence,
                  PreferencesProvider prefsProvider, std::shared_ptr<AudioDeviceEnumerating> deviceEnumerator,
                  std::shared_ptr<OutputVolumeDucker> ducker);
    ~CloudDictator() override;

    QCoro::Task<DictationStartResult> start(CancellationToken token = {}) override;
    void stop() override;
    AsyncStream<DictationEvent> &events() override { return m_events; }

    // The technical description that goes with a failed transcription.
    static DictationError mapTranscriptionFailure(const CloudTranscriptionFailure &failure);

private:
    struct Life
    {
        CloudDictator *self = nullptr;
    };
    struct StartAttempt
    {
        bool stopRequested = false;
    };

    void finish(bool silenceStopped);
    static QCoro::Task<void> runFinish(std::shared_ptr<AudioRecording> recorder,
                                       std::shared_ptr<OutputVolumeDucker> ducker, CloudTranscribe transcribe,
                                       AsyncStream<DictationEvent>::Continuation continuation, bool silenceStopped,
                                       CancellationToken token);
    static QCoro::Task<void> discardRecording(std::shared_ptr<AudioRecording> recorder);

    AsyncStream<DictationEvent> m_events;
    AsyncStream<DictationEvent>::Continuation m_continuation;
    CloudTranscribe m_transcribe;
    std::shared_ptr<PermissionRequesting> m_permissions;
    bool m_autoStopOnSilence = false;
    std::shared_ptr<AudioRecording> m_recorder;
    PreferencesProvider m_prefsProvider;
    std::shared_ptr<AudioDeviceEnumerating> m_deviceEnumerator;
    std::shared_ptr<OutputVolumeDucker> m_ducker;
    bool m_isActive = false;
    bool m_isFinishing = false;
    std::shared_ptr<StartAttempt> m_starting;
    std::shared_ptr<Life> m_life;
    CancellationSource m_cancel;
};

} // namespace solvane
