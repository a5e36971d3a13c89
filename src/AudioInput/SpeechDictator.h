#pragma once

#include "AudioInput/PermissionRequesting.h"
#include "AudioInput/SpeechDictating.h"
#include "AudioInput/SpeechRecognizing.h"
#include "Foundation/Clock.h"
#include "Preferences/AudioInputPreferences.h"

#include <QLocale>

#include <atomic>
#include <memory>

namespace solvane {

// Dictation recognised on this computer: partial transcripts while the user
// speaks, and the transcript at the end; nothing is recorded to disk. With
// automatic stop it ends by itself 1.5 s after the transcript last changed
// (loud input pushes that back), or 8 s after the start when nothing was
// recognised. One dictator serves one dictation.
//
// stop() during start() makes the start end cancelled with the microphone
// released. Destroying a dictator ends its dictation quietly: recognition
// and capture stop, the timers end, and nothing is reported any more.
class SpeechDictator final : public SpeechDictating
{
public:
    static constexpr double silenceWindowSeconds = 1.5;
    static constexpr double noSpeechSeconds = 8;
    // Input at least this loud pushes a pending silence stop back.
    static constexpr float loudLevel = 0.19f;

    using PreferencesProvider = std::function<AudioInputPreferences()>;

    SpeechDictator(std::shared_ptr<Clock> clock, std::shared_ptr<SpeechRecognizing> recognizer,
                   std::shared_ptr<PermissionRequesting> permissions, PreferencesProvider prefsProvider,
                   bool autoStopOnSilence);
    ~SpeechDictator() override;

    QCoro::Task<DictationStartResult> start(CancellationToken token = {}) override;
    void stop() override;
    AsyncStream<DictationEvent> &events() override { return m_events; }

    // The English name of a locale's language ("Japanese" for "ja-JP"), or
    // the identifier itself when it names no language.
    static QString displayName(const QString &localeIdentifier);

    // The locale to recognise when the user chose none: the system's, with
    // the C locale (no language of its own, English messages) as US English.
    static QString systemLocaleIdentifier(const QLocale &system);

private:
    struct Life
    {
        SpeechDictator *self = nullptr;
    };
    struct StartAttempt
    {
        bool stopRequested = false;
    };

    void handlePartial(const QString &text);
    void handleFinal(const QString &text);
    void handleError(const QString &description);
    void handleUnavailable();
    void handleLoudInput();
    void armSilenceTimer();
    void armNoSpeechWatchdog();
    void fireSilenceStopped();
    void cancelTimers();
    // Ends the dictation with `event`: timers off, session stopped.
    void end(DictationEvent event);
    static QCoro::Task<void> runTimer(std::shared_ptr<Clock> clock, Duration after, CancellationToken token,
                                      std::weak_ptr<Life> life, bool noSpeech);

    AsyncStream<DictationEvent> m_events;
    AsyncStream<DictationEvent>::Continuation m_continuation;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<SpeechRecognizing> m_recognizer;
    std::shared_ptr<PermissionRequesting> m_permissions;
    PreferencesProvider m_prefsProvider;
    bool m_autoStopOnSilence = false;
    std::optional<CancellationSource> m_silenceTimer;
    std::optional<CancellationSource> m_noSpeechTimer;
    QString m_latestText;
    bool m_isActive = false;
    bool m_ended = false;
    std::shared_ptr<StartAttempt> m_starting;
    std::shared_ptr<Life> m_life;
    // Level events pass only while the dictation runs (the capture thread reads it).
    std::shared_ptr<std::atomic<bool>> m_levelsOpen;
};

} // namespace solvane
