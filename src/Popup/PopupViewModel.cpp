/*
 * Holds what the ask pill shows for one session and drives its dictation through three coroutines
 * (the dictation run, the microphone hint and the recording ceiling) plus a silent-dismiss timer,
 * each tied to a CancellationSource field whose token it checks after every await. Most setters
 * store a value and emit changed() only when it differs, but offerInput, applyFailed and the two
 * screenshot setters always emit. toggleDictation or startLatchedDictation gets a dictator, and
 * runDictation awaits its start, arms the hint and the ceiling, then feeds each event to handle()
 * until one ends the dictation. resetSession clears per-session fields without emitting, so
 * present and reset emit once after it.
 */
#include "Popup/PopupViewModel.h"

#include "AudioInput/AudioLevels.h"

namespace solvane {

namespace {
// True for an empty string and for text that is only whitespace.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}
} // namespace

PopupViewModel::PopupViewModel(std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

PopupViewModel::~PopupViewModel()
{
    // Tasks still running see their token cancelled and change nothing.
    cancelDictationTask();
    if (m_micHint)
        m_micHint->cancel();
    cancelSilentDismiss();
    // The dictator is stopped after the timers are cancelled, so no timer acts on its end.
    if (dictator)
        dictator->stop();
}

// Shown state -------------------------------------------------------------

void PopupViewModel::setInput(const QString &input)
{
    // Any write, even an unchanged one, clears the offered flag so the field stops treating its
    // text as selected; that change alone emits nothing.
    m_inputOffered = false;
    if (input == m_input)
        return;
    m_input = input;
    emit changed();
}

void PopupViewModel::offerInput(const QString &input)
{
    // Unlike setInput, this emits even when the text is the same, because the offered flag may
    // have flipped.
    m_input = input;
    m_inputOffered = true;
    emit changed();
}

void PopupViewModel::setPhase(const PopupPhase &phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit changed();
}

void PopupViewModel::setHiddenAway(bool hiddenAway)
{
    if (hiddenAway == m_hiddenAway)
        return;
    m_hiddenAway = hiddenAway;
    emit changed();
}

void PopupViewModel::setRevealed(bool revealed)
{
    if (revealed == m_revealed)
        return;
    m_revealed = revealed;
    emit changed();
}

void PopupViewModel::setPushToTalk(bool pushToTalk)
{
    if (pushToTalk == m_pushToTalk)
        return;
    m_pushToTalk = pushToTalk;
    emit changed();
}

void PopupViewModel::setAttachedScreenshot(std::optional<Screenshot> screenshot)
{
    m_attachedScreenshot = std::move(screenshot);
    emit changed();
}

void PopupViewModel::setScreenshotError(std::optional<ScreenCaptureErrorMessage> error)
{
    m_screenshotError = std::move(error);
    emit changed();
}

void PopupViewModel::setKeyboardNote(std::optional<QString> note)
{
    if (note == m_keyboardNote)
        return;
    m_keyboardNote = std::move(note);
    emit changed();
}

void PopupViewModel::setHoldNote(std::optional<QString> note)
{
    if (note == m_holdNote)
        return;
    m_holdNote = std::move(note);
    emit changed();
}

void PopupViewModel::setInputMasked(bool masked)
{
    if (masked == m_inputMasked)
        return;
    m_inputMasked = masked;
    // A change of masking always drops an earlier reveal, so the eye starts closed.
    m_inputRevealed = false;
    emit changed();
}

void PopupViewModel::setInputRevealed(bool revealed)
{
    // A reveal is refused while the text is not masked; hiding is accepted whenever it changes
    // something.
    if (revealed == m_inputRevealed || (revealed && !m_inputMasked))
        return;
    m_inputRevealed = revealed;
    emit changed();
}

void PopupViewModel::setDictationPhase(DictationPhase phase)
{
    if (phase == m_dictationPhase)
        return;
    m_dictationPhase = phase;
    emit changed();
}

void PopupViewModel::setDictationError(std::optional<DictationErrorMessage> error)
{
    if (error == m_dictationError)
        return;
    m_dictationError = std::move(error);
    emit changed();
}

void PopupViewModel::setMicLevel(float level)
{
    // An exact comparison: a smoothed level that keeps drifting emits on every level event.
    if (level == m_micLevel)
        return;
    m_micLevel = level;
    emit changed();
}

void PopupViewModel::setShowMicHint(bool show)
{
    if (show == m_showMicHint)
        return;
    m_showMicHint = show;
    emit changed();
}

// Session -----------------------------------------------------------------

void PopupViewModel::resetSession(const QString &selection, PopupMode mode)
{
    // Clears each per-session field but leaves hiddenAway, revealed, showMicHint, the dictator,
    // its factory, the callbacks and every timer source alone; callers emit changed() afterwards.
    m_selection = selection;
    m_mode = mode;
    m_input.clear();
    m_inputOffered = false;
    m_streamedResult.clear();
    m_phase = PopupPhase::idle();
    m_activePill.reset();
    m_applyError.reset();
    m_dictationError.reset();
    m_attachedScreenshot.reset();
    m_screenshotError.reset();
    m_keyboardNote.reset();
    m_holdNote.reset();
    m_inputMasked = false;
    m_inputRevealed = false;
    m_dictationPhase = DictationPhase::idle;
    m_dictationPrefix.clear();
    m_pushToTalk = false;
    voiceOnly = false;
    autoSubmitOnSilence = false;
    m_pendingPushToTalkStop = false;
    m_micLevel = 0;
}

void PopupViewModel::present(const QString &selection, PopupMode mode)
{
    resetSession(selection, mode);
    emit changed();
}

void PopupViewModel::reset()
{
    // Unlike present, this also ends the mic hint and any pending silent dismiss, leaving an empty
    // rewrite session.
    resetSession(QString(), PopupMode::rewrite);
    endMicHint();
    cancelSilentDismiss();
    emit changed();
}

void PopupViewModel::beginStream(std::optional<PopupAction> activePill)
{
    // A new stream starts from an empty result and drops any apply or dictation error left from
    // the last one.
    m_streamedResult.clear();
    m_phase = PopupPhase::working();
    m_activePill = activePill;
    m_applyError.reset();
    m_dictationError.reset();
    emit changed();
}

void PopupViewModel::appendDelta(const QString &delta)
{
    // Empty chunks are dropped so they cause no redraw.
    if (delta.isEmpty())
        return;
    m_streamedResult += delta;
    emit changed();
}

void PopupViewModel::streamFinished()
{
    setPhase(PopupPhase::ready());
}

void PopupViewModel::streamFailed(const QString &message)
{
    // setPhase skips equal phases, so a second identical failure emits nothing.
    setPhase(PopupPhase::error(message));
}

void PopupViewModel::streamHitLimit(const QString &message)
{
    setPhase(PopupPhase::limit(message));
}

void PopupViewModel::applyFailed(const QString &message)
{
    m_applyError = message;
    emit changed();
}

void PopupViewModel::removeScreenshot()
{
    setAttachedScreenshot(std::nullopt);
}

// Dictation ---------------------------------------------------------------

void PopupViewModel::toggleDictation()
{
    switch (m_dictationPhase) {
    case DictationPhase::idle: {
        // Each start asks the factory for a fresh dictator; with no factory the last dictator is
        // reused, and with neither the toggle does nothing.
        if (dictatorFactory)
            dictator = dictatorFactory();
        if (!dictator)
            return;
        m_dictationError.reset();
        // What the field already holds becomes the prefix each transcript is joined to, so typed
        // "fix" plus heard "the tone" gives "fix the tone".
        m_dictationPrefix = m_input;
        // The starting phase is set before the task runs, so a second toggle while start is
        // pending falls into the no-op branch below.
        m_dictationPhase = DictationPhase::starting;
        emit changed();
        startDictation(dictator);
        return;
    }
    case DictationPhase::recording:
        // Stopping only asks the dictator; the phase returns to idle when runDictation sees the
        // final event or the end of the stream.
        setDictationPhase(DictationPhase::stopping);
        dictator->stop();
        return;
    case DictationPhase::starting:
    case DictationPhase::stopping:
        return;
    }
}

// Unlike a toggle, this cancels the task at once, so a final transcript still on its way is
// neither merged nor auto-submitted; the field keeps what partials already put there.
void PopupViewModel::stopDictationForSubmit()
{
    if (m_dictationPhase != DictationPhase::recording && m_dictationPhase != DictationPhase::starting)
        return;
    if (dictator)
        dictator->stop();
    cancelDictationTask();
    setDictationPhase(DictationPhase::idle);
}

void PopupViewModel::cancelRecording()
{
    cancelDictationTask();
    if (auto stopping = std::exchange(dictator, nullptr))
        stopping->stop();
    m_dictationPhase = DictationPhase::idle;
    m_pendingPushToTalkStop = false;
    m_micLevel = 0;
    endMicHint();
    // The field goes back to what it held before dictation began, discarding every partial.
    m_input = m_dictationPrefix;
    emit changed();
    // In a written request only push-to-talk is turned off; in a spoken one the session is let go
    // through onEmptyRelease.
    if (!voiceOnly) {
        setPushToTalk(false);
    } else if (onEmptyRelease) {
        onEmptyRelease();
    }
}

void PopupViewModel::endPushToTalk()
{
    if (m_dictationPhase == DictationPhase::starting) {
        // Released while still starting: the stop is remembered, and runDictation applies it as
        // soon as recording begins.
        m_pendingPushToTalkStop = true;
    } else if (m_dictationPhase == DictationPhase::recording) {
        setDictationPhase(DictationPhase::stopping);
        dictator->stop();
    }
}

void PopupViewModel::startLatchedDictation()
{
    if (m_dictationPhase != DictationPhase::idle)
        return;
    // Push-to-talk is turned on first, so handle() auto-submits the final transcript unless it is
    // blank.
    setPushToTalk(true);
    toggleDictation();
}

void PopupViewModel::cleanupDictation()
{
    cancelDictationTask();
    if (auto stopping = std::exchange(dictator, nullptr))
        stopping->stop();
    // Unlike cancelRecording, this also drops the factory, so a later toggle starts nothing until
    // a dictator or factory is set again, and the field's text is left as it is.
    dictatorFactory = nullptr;
    m_dictationPhase = DictationPhase::idle;
    m_dictationError.reset();
    m_dictationPrefix.clear();
    m_pendingPushToTalkStop = false;
    m_micLevel = 0;
    endMicHint();
    cancelSilentDismiss();
    emit changed();
}

void PopupViewModel::cancelDictationTask()
{
    // Cancelling the token is what makes runDictation return at its next await; the ceiling
    // belongs to the same dictation and goes with it.
    if (m_dictationTask)
        m_dictationTask->cancel();
    m_dictationTask.reset();
    endDictationCeiling();
}

void PopupViewModel::endDictationCeiling()
{
    if (m_dictationCeiling)
        m_dictationCeiling->cancel();
    m_dictationCeiling.reset();
}

void PopupViewModel::startDictation(std::shared_ptr<SpeechDictating> dictating)
{
    // An earlier task in the field is replaced, not cancelled.
    m_dictationTask = std::make_unique<CancellationSource>();
    // The coroutine is started and not awaited; it holds only a QPointer, so each step after an
    // await can tell whether the view model still exists.
    runDictation(QPointer<PopupViewModel>(this), std::move(dictating), m_dictationTask->token());
}

QCoro::Task<void> PopupViewModel::runDictation(QPointer<PopupViewModel> self, std::shared_ptr<SpeechDictating> dictating,
                                               CancellationToken token)
{
    // The task keeps its own reference: a dictator whose start completes
    // after the task was cancelled is stopped here rather than left recording.
    const DictationStartResult started = co_await dictating->start(token);
    if (!self || token.isCancelled()) {
        if (started.ok())
            dictating->stop();
        co_return;
    }
    // A cancelled start ends silently; any other failure returns to idle and shows the error's UI
    // message.
    if (!started.ok()) {
        if (started.error().isCancelled())
            co_return;
        self->setDictationPhase(DictationPhase::idle);
        self->setDictationError(started.error().error->uiMessage());
        co_return;
    }
    // Recording: the hint timer starts afresh and a new ceiling replaces any old one, both for
    // this dictator.
    self->setDictationPhase(DictationPhase::recording);
    self->startMicHintTimer();
    self->endDictationCeiling();
    self->m_dictationCeiling = std::make_unique<CancellationSource>();
    dictationCeiling(self, self->m_clock, dictating, self->maxDictation, self->m_dictationCeiling->token());
    // Applies a push-to-talk release that arrived during start (see endPushToTalk).
    if (self->m_pushToTalk && self->m_pendingPushToTalkStop) {
        self->m_pendingPushToTalkStop = false;
        dictating->stop();
    }

    AsyncStream<DictationEvent> &events = dictating->events();
    for (;;) {
        const std::optional<DictationEvent> event = co_await events.next(token);
        if (!self || token.isCancelled())
            co_return;
        // The dictation ends here: its ceiling goes, before anything the end
        // sets off (a request, a new dictation) can start another.
        const bool ends = !event || (event->kind != DictationEvent::Kind::partial && event->kind != DictationEvent::Kind::level);
        if (ends)
            self->endDictationCeiling();
        // A stream that ends with no final event just goes idle, leaving any partial text in the
        // field.
        if (!event) {
            self->setDictationPhase(DictationPhase::idle);
            co_return;
        }
        // handle() returns true for final, silenceStopped and failed, which end the loop.
        if (self->handle(*event))
            co_return;
    }
}

float PopupViewModel::smoothedLevel(float current, float x)
{
    // Rising, the new level weighs 0.7; falling, only 0.2. From 0.2 to 1.0 it jumps to 0.76; from
    // 1.0 to 0 it falls to 0.8, then 0.64.
    return x > current ? 0.7f * x + 0.3f * current : 0.2f * x + 0.8f * current;
}

bool PopupViewModel::handle(const DictationEvent &event)
{
    switch (event.kind) {
    case DictationEvent::Kind::partial:
        // The input is rebuilt from the prefix each time, so each partial replaces the previous
        // one instead of adding to it.
        setInput(appendTranscript(m_dictationPrefix, event.text));
        return false;
    case DictationEvent::Kind::level:
        setMicLevel(smoothedLevel(m_micLevel, event.level));
        // One audible level marks the recording as heard, so the hint timer will not raise the
        // hint and a hint already shown goes away.
        if (AudioLevels::isAudible(event.level)) {
            m_heardAudibleInput = true;
            setShowMicHint(false);
        }
        return false;
    case DictationEvent::Kind::final:
    case DictationEvent::Kind::silenceStopped: {
        const QString joined = appendTranscript(m_dictationPrefix, event.text);
        // Both kinds of end write the joined text straight into the field and go idle with a
        // single emit.
        m_input = joined;
        m_dictationPhase = DictationPhase::idle;
        m_micLevel = 0;
        endMicHint();
        emit changed();
        // A final transcript submits by itself only under push-to-talk, and a blank one is handled
        // as silence instead.
        if (event.kind == DictationEvent::Kind::final) {
            if (m_pushToTalk) {
                if (isBlank(event.text)) {
                    handleSilentRecording();
                } else {
                    // The phase turns to working before the callback runs, whether or not
                    // onAutoSubmit is set.
                    setPhase(PopupPhase::working());
                    if (onAutoSubmit)
                        onAutoSubmit(joined);
                }
            }
        } else if (autoSubmitOnSilence && !m_pushToTalk && !isBlank(m_input)) {
            // A silence stop submits only when autoSubmitOnSilence is on, push-to-talk is off, and
            // the whole field, prefix included, is not blank.
            setPhase(PopupPhase::working());
            if (onAutoSubmit)
                onAutoSubmit(m_input);
        }
        return true;
    }
    case DictationEvent::Kind::failed: {
        m_dictationPhase = DictationPhase::idle;
        m_micLevel = 0;
        endMicHint();
        emit changed();
        // A failure carrying no error is shown as a recognition error with an empty message.
        const DictationError error = event.error.value_or(DictationError::recognition(QString()));
        // Silence under push-to-talk takes the silent-recording path, and a quota error becomes
        // the limit phase; anything else shows as a dictation error.
        if (m_pushToTalk && error.kind == DictationError::Kind::noSpeech)
            handleSilentRecording();
        else if (error.kind == DictationError::Kind::quotaExceeded)
            setPhase(PopupPhase::limit(quotaLimitMessage()));
        else
            setDictationError(error.uiMessage());
        return true;
    }
    }
    return false;
}

QString PopupViewModel::dictatedText() const
{
    if (m_dictationPhase == DictationPhase::idle)
        return {};
    // If the prefix was edited during dictation, the whole trimmed field counts as dictated.
    if (!m_input.startsWith(m_dictationPrefix))
        return m_input.trimmed();
    // Prefix "fix" and input "fix the tone " give "the tone".
    return m_input.mid(m_dictationPrefix.size()).trimmed();
}

QString PopupViewModel::appendTranscript(const QString &prefix, const QString &transcript)
{
    // A whitespace-only prefix is dropped, so prefix "  " and transcript "hi" give "hi".
    const QString base = isBlank(prefix) ? QString() : prefix;
    if (base.isEmpty())
        return transcript;
    // An empty transcript returns the prefix unchanged, trailing space and all.
    if (transcript.isEmpty())
        return prefix;
    // No second space is added: "fix " + "it" and "fix" + "it" both give "fix it".
    if (base.endsWith(QLatin1Char(' ')))
        return base + transcript;
    return base + QLatin1Char(' ') + transcript;
}

QCoro::Task<void> PopupViewModel::dictationCeiling(QPointer<PopupViewModel> self, std::shared_ptr<Clock> clock,
                                                   std::shared_ptr<SpeechDictating> dictating, Duration limit,
                                                   CancellationToken token)
{
    const bool slept = co_await clock->sleep(limit, token);
    // Nothing happens if the sleep was cancelled, the view model is gone, a different dictator
    // took over, or this one is no longer recording.
    if (!slept || token.isCancelled() || !self || self->dictator != dictating
        || self->m_dictationPhase != DictationPhase::recording)
        co_return;
    // Left running: the microphone closes, and what was said goes into the
    // text field for the user to send or not; nothing is sent by itself.
    self->m_pendingPushToTalkStop = false;
    // Turning push-to-talk off is what keeps handle() from auto-submitting the final transcript
    // that the stop produces.
    self->setPushToTalk(false);
    self->setDictationPhase(DictationPhase::stopping);
    dictating->stop();
}

void PopupViewModel::startMicHintTimer()
{
    // Each recording starts unheard with the hint down, and any older hint timer is cancelled and
    // replaced.
    m_heardAudibleInput = false;
    setShowMicHint(false);
    if (m_micHint)
        m_micHint->cancel();
    m_micHint = std::make_unique<CancellationSource>();
    micHintTimer(QPointer<PopupViewModel>(this), m_clock, micHintDelay, m_micHint->token());
}

QCoro::Task<void> PopupViewModel::micHintTimer(QPointer<PopupViewModel> self, std::shared_ptr<Clock> clock,
                                               Duration delay, CancellationToken token)
{
    const bool slept = co_await clock->sleep(delay, token);
    if (!slept || token.isCancelled() || !self)
        co_return;
    // After micHintDelay, three seconds by default, the hint shows only if dictation is still
    // recording and no audible level has arrived.
    if (self->m_dictationPhase == DictationPhase::recording && !self->m_heardAudibleInput)
        self->setShowMicHint(true);
}

// Called at every end of recording; it also resets the heard flag so the next recording starts
// fresh.
void PopupViewModel::endMicHint()
{
    if (m_micHint)
        m_micHint->cancel();
    m_micHint.reset();
    m_heardAudibleInput = false;
    setShowMicHint(false);
}

void PopupViewModel::handleSilentRecording()
{
    // A spoken request shows guidance and lets the session go after silentReleaseHintDuration; a
    // written one drops push-to-talk and shows the no-speech error.
    if (voiceOnly) {
        setPhase(PopupPhase::guidance(silentSpokenRequestMessage(), QStringLiteral("mic.slash")));
        // An older dismiss timer is cancelled first, so only one can call onEmptyRelease.
        cancelSilentDismiss();
        m_silentDismiss = std::make_unique<CancellationSource>();
        silentDismissTimer(QPointer<PopupViewModel>(this), m_clock, silentReleaseHintDuration, m_silentDismiss->token());
    } else {
        setPushToTalk(false);
        setDictationError(DictationError::noSpeech().uiMessage());
    }
}

QCoro::Task<void> PopupViewModel::silentDismissTimer(QPointer<PopupViewModel> self, std::shared_ptr<Clock> clock,
                                                     Duration delay, CancellationToken token)
{
    const bool slept = co_await clock->sleep(delay, token);
    if (!slept || token.isCancelled() || !self)
        co_return;
    // The source is dropped before the callback, so hasPendingSilentDismiss() already reads false
    // inside it.
    self->m_silentDismiss.reset();
    if (self->onEmptyRelease)
        self->onEmptyRelease();
}

void PopupViewModel::cancelSilentDismiss()
{
    if (m_silentDismiss)
        m_silentDismiss->cancel();
    m_silentDismiss.reset();
}

} // namespace solvane
