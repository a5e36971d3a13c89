#include "AudioInput/SpeechDictator.h"

#include "Foundation/MainThread.h"

#include <QLocale>

namespace solvane {

namespace {

// Ends a session whose outcome nobody waits for.
QCoro::Task<void> stopQuietly(std::shared_ptr<SpeechRecognizing> recognizer)
{
    co_await recognizer->stopSession();
}

QCoro::Task<void> finishWithTranscript(std::shared_ptr<SpeechRecognizing> recognizer,
                                       AsyncStream<DictationEvent>::Continuation continuation, QString latest)
{
    // What was heard up to the stop is recognised to its end; when that
    // fails, the last partial transcript stands.
    const std::optional<QString> final = co_await recognizer->stopSession();
    const QString text = final && !final->isEmpty() ? *final : latest;
    continuation.push(DictationEvent::final(text));
    continuation.finish();
}

} // namespace

SpeechDictator::SpeechDictator(std::shared_ptr<Clock> clock, std::shared_ptr<SpeechRecognizing> recognizer,
                               std::shared_ptr<PermissionRequesting> permissions, PreferencesProvider prefsProvider,
                               bool autoStopOnSilence)
    : m_clock(std::move(clock))
    , m_recognizer(std::move(recognizer))
    , m_permissions(std::move(permissions))
    , m_prefsProvider(std::move(prefsProvider))
    , m_autoStopOnSilence(autoStopOnSilence)
    , m_life(std::make_shared<Life>(Life{this}))
    , m_levelsOpen(std::make_shared<std::atomic<bool>>(false))
{
    auto [stream, continuation] = AsyncStream<DictationEvent>::create();
    m_events = std::move(stream);
    m_continuation = std::move(continuation);
}

SpeechDictator::~SpeechDictator()
{
    m_life->self = nullptr;
    *m_levelsOpen = false;
    cancelTimers();
    if (m_starting) {
        // The start in flight sees this and releases what it opened.
        m_starting->stopRequested = true;
        return;
    }
    if (m_isActive)
        stopQuietly(m_recognizer);
}

QString SpeechDictator::displayName(const QString &localeIdentifier)
{
    QString tag = localeIdentifier;
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QLocale locale(tag);
    const QString language = tag.section(QLatin1Char('-'), 0, 0);
    // QLocale reads an unknown tag as C: only a tag whose language subtag
    // QLocale knows has a name.
    if (!language.isEmpty() && locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage) {
        const QString name = QLocale::languageToString(locale.language());
        if (!name.isEmpty())
            return name;
    }
    return localeIdentifier;
}

QString SpeechDictator::systemLocaleIdentifier(const QLocale &system)
{
    if (system.language() == QLocale::C || system.language() == QLocale::AnyLanguage)
        return QStringLiteral("en-US");
    return system.name();
}

QCoro::Task<DictationStartResult> SpeechDictator::start(CancellationToken token)
{
    using R = DictationStartResult;
    if (m_isActive)
        co_return R(Unit{});
    if (m_starting)
        co_return R(DictationStartFailure::cancelled());
    if (m_ended)
        co_return R(DictationStartFailure(DictationError::audioEngine(QStringLiteral("the dictation has ended"))));

    auto attempt = std::make_shared<StartAttempt>();
    m_starting = attempt;
    auto life = m_life;
    auto permissions = m_permissions;
    auto recognizer = m_recognizer;
    // Cancelled by the caller, by stop(), or by the dictator going away.
    auto abandoned = [&] { return !life->self || token.isCancelled() || attempt->stopRequested; };
    auto giveUp = [&](DictationStartFailure failure) {
        if (life->self)
            m_starting.reset();
        return R(std::move(failure));
    };

    const SpeechAuthStatus speech = co_await permissions->requestSpeechAuthorization();
    if (abandoned())
        co_return giveUp(DictationStartFailure::cancelled());
    if (speech != SpeechAuthStatus::granted)
        co_return giveUp(DictationError::speechDenied());

    const bool microphone = co_await permissions->requestMicrophone();
    if (abandoned())
        co_return giveUp(DictationStartFailure::cancelled());
    if (!microphone)
        co_return giveUp(DictationError::micDenied());

    const AudioInputPreferences prefs = m_prefsProvider();
    const QString preferred =
        prefs.resolvedLocaleIdentifier().value_or(systemLocaleIdentifier(QLocale::system()));
    const bool onDevice = prefs.preferOnDevice();
    const std::optional<QString> inputUID = prefs.selectedInputUID();

    const std::optional<QString> locale = recognizer->resolveLocale(preferred, onDevice);
    if (!locale)
        co_return giveUp(DictationError::languageUnavailable(displayName(preferred), onDevice));

    std::weak_ptr<Life> weak = life;
    auto levelsOpen = m_levelsOpen;
    auto continuation = m_continuation;
    SpeechSessionHandlers handlers;
    handlers.onPartial = [weak](const QString &text) {
        if (auto alive = weak.lock(); alive && alive->self)
            alive->self->handlePartial(text);
    };
    handlers.onFinal = [weak](const QString &text) {
        if (auto alive = weak.lock(); alive && alive->self)
            alive->self->handleFinal(text);
    };
    handlers.onError = [weak](const QString &description) {
        if (auto alive = weak.lock(); alive && alive->self)
            alive->self->handleError(description);
    };
    handlers.onUnavailable = [weak] {
        if (auto alive = weak.lock(); alive && alive->self)
            alive->self->handleUnavailable();
    };
    handlers.onLevel = [weak, levelsOpen, continuation](float level) {
        if (!levelsOpen->load())
            return;
        continuation.push(DictationEvent::levelOf(level));
        if (level >= loudLevel) {
            runOnMainThread([weak] {
                if (auto alive = weak.lock(); alive && alive->self)
                    alive->self->handleLoudInput();
            });
        }
    };

    const Result<Unit, QString> started = co_await recognizer->startSession(*locale, onDevice, inputUID, handlers);
    if (abandoned()) {
        // Nobody is left to stop this session: the microphone goes off
        // before the start returns.
        if (started.ok())
            co_await recognizer->stopSession();
        co_return giveUp(DictationStartFailure::cancelled());
    }
    m_starting.reset();
    if (!started)
        co_return R(DictationStartFailure(DictationError::audioEngine(started.error())));

    m_isActive = true;
    m_latestText.clear();
    *m_levelsOpen = true;
    armNoSpeechWatchdog();
    co_return R(Unit{});
}

void SpeechDictator::stop()
{
    if (m_starting) {
        m_starting->stopRequested = true;
        return;
    }
    if (!m_isActive)
        return;
    m_isActive = false;
    m_ended = true;
    *m_levelsOpen = false;
    cancelTimers();
    finishWithTranscript(m_recognizer, m_continuation, m_latestText);
}

void SpeechDictator::handlePartial(const QString &text)
{
    if (!m_isActive)
        return;
    if (m_noSpeechTimer) {
        m_noSpeechTimer->cancel();
        m_noSpeechTimer.reset();
    }
    const bool changed = text != m_latestText;
    m_latestText = text;
    m_continuation.push(DictationEvent::partial(text));
    if (changed)
        armSilenceTimer();
}

void SpeechDictator::handleFinal(const QString &text)
{
    if (!m_isActive)
        return;
    m_latestText = text;
    end(DictationEvent::final(text));
}

void SpeechDictator::handleError(const QString &description)
{
    if (m_isActive)
        end(DictationEvent::failed(DictationError::recognition(description)));
}

void SpeechDictator::handleUnavailable()
{
    if (m_isActive)
        end(DictationEvent::failed(DictationError::recognizerUnavailable()));
}

void SpeechDictator::handleLoudInput()
{
    if (m_isActive && m_silenceTimer)
        armSilenceTimer();
}

void SpeechDictator::fireSilenceStopped()
{
    if (m_isActive)
        end(DictationEvent::silenceStopped(m_latestText));
}

void SpeechDictator::end(DictationEvent event)
{
    m_isActive = false;
    m_ended = true;
    *m_levelsOpen = false;
    cancelTimers();
    stopQuietly(m_recognizer);
    m_continuation.push(std::move(event));
    m_continuation.finish();
}

void SpeechDictator::cancelTimers()
{
    if (m_silenceTimer)
        m_silenceTimer->cancel();
    if (m_noSpeechTimer)
        m_noSpeechTimer->cancel();
    m_silenceTimer.reset();
    m_noSpeechTimer.reset();
}

void SpeechDictator::armSilenceTimer()
{
    if (!m_autoStopOnSilence)
        return;
    if (m_silenceTimer)
        m_silenceTimer->cancel();
    m_silenceTimer.emplace();
    runTimer(m_clock, seconds(silenceWindowSeconds), m_silenceTimer->token(), m_life, false);
}

void SpeechDictator::armNoSpeechWatchdog()
{
    if (!m_autoStopOnSilence)
        return;
    if (m_noSpeechTimer)
        m_noSpeechTimer->cancel();
    m_noSpeechTimer.emplace();
    runTimer(m_clock, seconds(noSpeechSeconds), m_noSpeechTimer->token(), m_life, true);
}

QCoro::Task<void> SpeechDictator::runTimer(std::shared_ptr<Clock> clock, Duration after, CancellationToken token,
                                           std::weak_ptr<Life> life, bool noSpeech)
{
    if (!co_await clock->sleep(after, token) || token.isCancelled())
        co_return;
    auto alive = life.lock();
    if (!alive || !alive->self || !alive->self->m_isActive)
        co_return;
    if (noSpeech && !alive->self->m_latestText.isEmpty())
        co_return;
    alive->self->fireSilenceStopped();
}

} // namespace solvane
