#pragma once

#include "AudioInput/DictationErrorMessage.h"
#include "AudioInput/SpeechDictating.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Popup/DictationPhase.h"
#include "Rewrite/PopupAction.h"
#include "Rewrite/PopupMode.h"
#include "Rewrite/PopupPhase.h"
#include "ScreenCapture/ScreenCaptureErrorMessage.h"
#include "ScreenCapture/Screenshot.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Everything the ask pill shows for one session, and the pill's dictation:
// it starts and stops a dictator, merges its transcripts into the text field,
// smooths the input level for the waveform, raises the microphone hint when
// nothing audible arrives, and in a spoken request submits the finished
// transcript by itself or lets the session go when nothing was said.
// Main thread. The popup controller owns one for the life of the process and
// resets it for every session; the views re-read it on changed().
class PopupViewModel : public QObject
{
    Q_OBJECT
public:
    explicit PopupViewModel(std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~PopupViewModel() override;

    // Shown state.
    QString selection() const { return m_selection; }
    QString input() const { return m_input; }
    // While a dictation runs: the words it has recognised so far (the part
    // of the input after what was typed before it); empty otherwise.
    QString dictatedText() const;
    // What the field held when the last dictation began: the typed part of
    // a request that dictation added to.
    QString dictationPrefix() const { return m_dictationPrefix; }
    void setInput(const QString &input);
    // Puts `input` in the text field selected, so that typing replaces it.
    void offerInput(const QString &input);
    bool inputOffered() const { return m_inputOffered; }
    QString streamedResult() const { return m_streamedResult; }
    PopupPhase phase() const { return m_phase; }
    void setPhase(const PopupPhase &phase);
    std::optional<PopupAction> activePill() const { return m_activePill; }
    std::optional<QString> applyError() const { return m_applyError; }
    PopupMode mode() const { return m_mode; }
    DictationPhase dictationPhase() const { return m_dictationPhase; }
    std::optional<DictationErrorMessage> dictationError() const { return m_dictationError; }
    float micLevel() const { return m_micLevel; }
    bool hiddenAway() const { return m_hiddenAway; }
    void setHiddenAway(bool hiddenAway);
    bool revealed() const { return m_revealed; }
    void setRevealed(bool revealed);
    bool showMicHint() const { return m_showMicHint; }
    bool pushToTalk() const { return m_pushToTalk; }
    void setPushToTalk(bool pushToTalk);
    std::optional<Screenshot> attachedScreenshot() const { return m_attachedScreenshot; }
    void setAttachedScreenshot(std::optional<Screenshot> screenshot);
    std::optional<ScreenCaptureErrorMessage> screenshotError() const { return m_screenshotError; }
    void setScreenshotError(std::optional<ScreenCaptureErrorMessage> error);
    // Said under the text pill when the keyboard could not be given to it.
    std::optional<QString> keyboardNote() const { return m_keyboardNote; }
    void setKeyboardNote(std::optional<QString> note);
    // Said under the text pill, while it holds a request, when a Return did
    // not send it: why, and what sends or drops it.
    std::optional<QString> holdNote() const { return m_holdNote; }
    // The field shows its text as dots: a request held as a password.
    bool inputMasked() const { return m_inputMasked; }
    void setInputMasked(bool masked);
    // The user asked to see the masked text (the pill's eye): shown as typed
    // until it is masked anew.
    bool inputRevealed() const { return m_inputRevealed; }
    void setInputRevealed(bool revealed);
    void setHoldNote(std::optional<QString> note);

    // Settings and wiring, set by the controller.
    Duration micHintDelay = std::chrono::seconds(3);
    Duration silentReleaseHintDuration = std::chrono::seconds(3);
    // The longest a dictation records: then it stops by itself and its
    // words wait in the text field, nothing sent. Under the five minutes of
    // audio the transcription takes in one upload.
    Duration maxDictation = std::chrono::seconds(290);
    // The session is a spoken request: an empty or discarded recording ends it.
    bool voiceOnly = false;
    // A transcript ended by the dictator's silence detection is submitted by
    // itself in a written request.
    bool autoSubmitOnSilence = false;
    // The dictator of the running or last dictation.
    std::shared_ptr<SpeechDictating> dictator;
    // Builds a fresh dictator for each dictation.
    std::function<std::shared_ptr<SpeechDictating>()> dictatorFactory;
    // Called with the text to submit when dictation submits by itself.
    std::function<void(const QString &)> onAutoSubmit;
    // Called when a spoken session is to end without a request.
    std::function<void()> onEmptyRelease;

    bool hasPendingSilentDismiss() const { return m_silentDismiss != nullptr; }

    // Session operations.
    void present(const QString &selection, PopupMode mode);
    void reset();
    void beginStream(std::optional<PopupAction> activePill);
    void appendDelta(const QString &delta);
    void streamFinished();
    void streamFailed(const QString &message);
    void streamHitLimit(const QString &message);
    void applyFailed(const QString &message);
    void removeScreenshot();

    // Dictation operations.
    void toggleDictation();
    void stopDictationForSubmit();
    void cancelRecording();
    void endPushToTalk();
    void startLatchedDictation();
    void cleanupDictation();

    // The text typed before dictation with the transcript after it.
    static QString appendTranscript(const QString &prefix, const QString &transcript);
    // The waveform's level after input level `x`: quick to rise, slow to fall.
    static float smoothedLevel(float current, float x);

    static QString quotaLimitMessage() { return QStringLiteral("You've reached your weekly limit"); }
    static QString silentSpokenRequestMessage() { return QStringLiteral("Didn't hear anything."); }

signals:
    // Any shown state changed.
    void changed();

private:
    void resetSession(const QString &selection, PopupMode mode);
    void setDictationPhase(DictationPhase phase);
    void setDictationError(std::optional<DictationErrorMessage> error);
    void setMicLevel(float level);
    void setShowMicHint(bool show);
    void startDictation(std::shared_ptr<SpeechDictating> dictator);
    void cancelDictationTask();
    void endDictationCeiling();
    void startMicHintTimer();
    void endMicHint();
    void handleSilentRecording();
    void cancelSilentDismiss();
    // Returns true when the event ends the consumption.
    bool handle(const DictationEvent &event);

    static QCoro::Task<void> runDictation(QPointer<PopupViewModel> self, std::shared_ptr<SpeechDictating> dictator,
                                          CancellationToken token);
    static QCoro::Task<void> micHintTimer(QPointer<PopupViewModel> self, std::shared_ptr<Clock> clock, Duration delay,
                                          CancellationToken token);
    static QCoro::Task<void> dictationCeiling(QPointer<PopupViewModel> self, std::shared_ptr<Clock> clock,
                                              std::shared_ptr<SpeechDictating> dictating, Duration limit,
                                              CancellationToken token);
    static QCoro::Task<void> silentDismissTimer(QPointer<PopupViewModel> self, std::shared_ptr<Clock> clock,
                                                Duration delay, CancellationToken token);

    std::shared_ptr<Clock> m_clock;
    QString m_selection;
    QString m_input;
    bool m_inputOffered = false;
    QString m_streamedResult;
    PopupPhase m_phase = PopupPhase::idle();
    std::optional<PopupAction> m_activePill;
    std::optional<QString> m_applyError;
    PopupMode m_mode = PopupMode::rewrite;
    DictationPhase m_dictationPhase = DictationPhase::idle;
    std::optional<DictationErrorMessage> m_dictationError;
    float m_micLevel = 0;
    bool m_hiddenAway = false;
    bool m_revealed = true;
    bool m_showMicHint = false;
    bool m_pushToTalk = false;
    std::optional<Screenshot> m_attachedScreenshot;
    std::optional<ScreenCaptureErrorMessage> m_screenshotError;
    std::optional<QString> m_keyboardNote;
    std::optional<QString> m_holdNote;
    bool m_inputMasked = false;
    bool m_inputRevealed = false;

    std::unique_ptr<CancellationSource> m_silentDismiss;
    std::unique_ptr<CancellationSource> m_micHint;
    bool m_heardAudibleInput = false;
    std::unique_ptr<CancellationSource> m_dictationTask;
    std::unique_ptr<CancellationSource> m_dictationCeiling;
    QString m_dictationPrefix;
    bool m_pendingPushToTalkStop = false;
};

} // namespace solvane
