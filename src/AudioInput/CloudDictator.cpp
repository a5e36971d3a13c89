/*
 * Runs one cloud dictation. start asks for the microphone, reads the audio preferences and starts
 * the recorder with a level callback that pushes level events and a silence callback that posts
 * finish to the main thread. stop or silence calls finish, which hands copies of the recorder,
 * ducker, transcription function and continuation to the static runFinish, so the finish can
 * outlive the dictator. A shared Life record, cleared in the destructor, tells suspended
 * coroutines whether the dictator still exists.
 */
#include "AudioInput/CloudDictator.h"

#include "Foundation/MainThread.h"
#include "Foundation/Worker.h"

#include <QFile>

namespace solvane {

namespace {

// Disk work runs on a worker so the main thread never blocks; a failed removal is ignored.
QCoro::Task<void> removeFile(QString path)
{
    auto remove = [path] { QFile::remove(path); };
    co_await runOnWorker(std::move(remove));
}

QCoro::Task<Result<QByteArray, QString>> readFile(QString path)
{
    auto read = [path]() -> Result<QByteArray, QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Result<QByteArray, QString>(file.errorString());
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return Result<QByteArray, QString>(file.errorString());
        return Result<QByteArray, QString>(std::move(bytes));
    };
    Result<QByteArray, QString> result = co_await runOnWorker(std::move(read));
    co_return result;
}

} // namespace

CloudDictator::CloudDictator(CloudTranscribe transcribe, std::shared_ptr<PermissionRequesting> permissions,
                             std::shared_ptr<AudioRecording> recorder, bool autoStopOnSilence,
                             PreferencesProvider prefsProvider,
                             std::shared_ptr<AudioDeviceEnumerating> deviceEnumerator,
                             std::shared_ptr<OutputVolumeDucker> ducker)
    : m_transcribe(std::move(transcribe))
    , m_permissions(std::move(permissions))
    , m_autoStopOnSilence(autoStopOnSilence)
    , m_recorder(std::move(recorder))
    , m_prefsProvider(std::move(prefsProvider))
    , m_deviceEnumerator(std::move(deviceEnumerator))
    , m_ducker(std::move(ducker))
    , m_life(std::make_shared<Life>(Life{this}))
{
    auto [stream, continuation] = AsyncStream<DictationEvent>::create();
    m_events = std::move(stream);
    m_continuation = std::move(continuation);
}

CloudDictator::~CloudDictator()
{
    // Clearing self first keeps any start coroutine or silence callback that resumes later from
    // touching members; cancelling abandons an upload that runFinish awaits.
    m_life->self = nullptr;
    m_cancel.cancel();
    if (m_starting) {
        // The start in flight sees this and releases what it opened.
        m_starting->stopRequested = true;
        return;
    }
    // An active recording that isn't finishing yet has no runFinish to clean it up. A detached
    // coroutine therefore restores the volume and discards the file, holding its own pointers
    // because the dictator is gone by then. Once finishing, runFinish owns that cleanup.
    if (m_isActive && !m_isFinishing) {
        auto cleanup = [](std::shared_ptr<AudioRecording> recorder,
                          std::shared_ptr<OutputVolumeDucker> ducker) -> QCoro::Task<void> {
            if (ducker)
                co_await ducker->restore();
            co_await discardRecording(recorder);
        };
        cleanup(m_recorder, m_ducker);
    }
}

QCoro::Task<void> CloudDictator::discardRecording(std::shared_ptr<AudioRecording> recorder)
{
    const std::optional<QString> path = co_await recorder->stop();
    if (path)
        co_await removeFile(*path);
}

QCoro::Task<DictationStartResult> CloudDictator::start(CancellationToken token)
{
    using R = DictationStartResult;
    // A repeat start while recording succeeds, a start during another start is refused as
    // cancelled, and a finished dictator cannot start again.
    if (m_isActive)
        co_return R(Unit{});
    if (m_starting)
        co_return R(DictationStartFailure::cancelled());
    if (m_isFinishing)
        co_return R(DictationStartFailure(DictationError::audioEngine(QStringLiteral("the dictation has ended"))));

    // Pointers are copied into locals because the dictator may be destroyed while this coroutine
    // is suspended; after each co_await, life->self says whether members may still be used.
    auto attempt = std::make_shared<StartAttempt>();
    m_starting = attempt;
    auto life = m_life;
    auto permissions = m_permissions;
    auto recorder = m_recorder;

    const bool granted = co_await permissions->requestMicrophone();
    // Destroyed during the prompt: m_starting belongs to a dead object and is left alone.
    if (!life->self)
        co_return R(DictationStartFailure::cancelled());
    if (token.isCancelled() || attempt->stopRequested) {
        m_starting.reset();
        co_return R(DictationStartFailure::cancelled());
    }
    if (!granted) {
        m_starting.reset();
        co_return R(DictationStartFailure(DictationError::micDenied()));
    }

    const AudioInputPreferences prefs = m_prefsProvider();
    std::optional<AudioDeviceID> device;
    if (const auto uid = prefs.selectedInputUID(); uid && m_deviceEnumerator)
        device = m_deviceEnumerator->deviceID(*uid); // unknown or default: the default input
    const bool lowerMusic = prefs.lowerMusicWhileSpeaking();
    std::optional<Duration> silenceWindow;
    if (m_autoStopOnSilence)
        silenceWindow = seconds(silenceWindowSeconds);

    auto continuation = m_continuation;
    // Runs on the capture thread and captures only a copy of the continuation, never this.
    auto onLevel = [continuation](float level) { continuation.push(DictationEvent::levelOf(level)); };
    std::weak_ptr<Life> weakLife = life;
    // Hops to the main thread and checks Life through a weak pointer, so a late silence after
    // destruction does nothing.
    auto onSilence = [weakLife] {
        runOnMainThread([weakLife] {
            if (auto alive = weakLife.lock(); alive && alive->self)
                alive->self->finish(true);
        });
    };

    auto started = co_await recorder->start(device, silenceWindow, onLevel, onSilence);
    if (!life->self || (started.ok() && (token.isCancelled() || attempt->stopRequested))) {
        // Stopped or dropped while the device opened: nobody is left to stop
        // this recording, so it ends here, unheard.
        if (started.ok())
            co_await discardRecording(recorder);
        if (life->self)
            m_starting.reset();
        co_return R(DictationStartFailure::cancelled());
    }
    m_starting.reset();
    if (!started)
        co_return R(DictationStartFailure(DictationError::audioEngine(started.error())));

    // Ducking begins only once recording runs. Its task is not awaited, and runFinish or the
    // destructor restores the volume.
    m_isActive = true;
    if (lowerMusic && m_ducker) {
        auto duck = [](std::shared_ptr<OutputVolumeDucker> ducker) -> QCoro::Task<void> { co_await ducker->duck(); };
        duck(m_ducker);
    }
    co_return R(Unit{});
}

void CloudDictator::stop()
{
    // A stop during start only marks the attempt; start checks the flag after its next suspension
    // and returns cancelled, discarding any recording it opened.
    if (m_starting) {
        m_starting->stopRequested = true;
        return;
    }
    if (m_isActive)
        finish(false);
}

void CloudDictator::finish(bool silenceStopped)
{
    // The two flags let finish run at most once, whether stop or silence comes first, and
    // m_isFinishing blocks later starts.
    if (!m_isActive || m_isFinishing)
        return;
    m_isFinishing = true;
    m_isActive = false;
    runFinish(m_recorder, m_ducker, m_transcribe, m_continuation, silenceStopped, m_cancel.token());
}

DictationError CloudDictator::mapTranscriptionFailure(const CloudTranscriptionFailure &failure)
{
    // No known error gives a generic transcription failure with the description; the final return
    // covers values outside the enum.
    if (!failure.error)
        return DictationError::transcriptionFailed(failure.description);
    switch (*failure.error) {
    case CloudTranscriptionError::offline: return DictationError::transcriptionOffline();
    case CloudTranscriptionError::quotaExceeded: return DictationError::quotaExceeded();
    case CloudTranscriptionError::planInactive: return DictationError::planInactive();
    }
    return DictationError::transcriptionFailed(failure.description);
}

QCoro::Task<void> CloudDictator::runFinish(std::shared_ptr<AudioRecording> recorder,
                                           std::shared_ptr<OutputVolumeDucker> ducker, CloudTranscribe transcribe,
                                           AsyncStream<DictationEvent>::Continuation continuation,
                                           bool silenceStopped, CancellationToken token)
{
    // Every path below pushes exactly one terminal event, then closes the stream.
    auto end = [&continuation](DictationEvent event) {
        continuation.push(std::move(event));
        continuation.finish();
    };

    // Whatever happens next, the volume comes back first.
    if (ducker)
        co_await ducker->restore();

    const std::optional<QString> path = co_await recorder->stop();
    if (!path) {
        end(DictationEvent::failed(DictationError::audioEngine(noAudioCapturedText)));
        co_return;
    }
    // Without a speech-level block the file is deleted and reported as no speech, never uploaded.
    if (!recorder->heardSpeech()) {
        co_await removeFile(*path);
        end(DictationEvent::failed(DictationError::noSpeech()));
        co_return;
    }

    const Result<QByteArray, QString> bytes = co_await readFile(*path);
    if (!bytes) {
        end(DictationEvent::failed(DictationError::audioEngine(bytes.error())));
    } else if (bytes.value().size() < smallestSentBytes) {
        end(DictationEvent::failed(DictationError::noSpeech()));
    } else {
        const CloudTranscriptionResult result = co_await transcribe(bytes.value(), token);
        if (!result) {
            end(DictationEvent::failed(mapTranscriptionFailure(result.error())));
        } else {
            // Trimmed first, so a whitespace-only transcript also counts as no speech.
            const QString text = result.value().text.trimmed();
            if (text.isEmpty())
                end(DictationEvent::failed(DictationError::noSpeech()));
            else
                end(silenceStopped ? DictationEvent::silenceStopped(text) : DictationEvent::final(text));
        }
    }
    // Deleted after every read outcome, a failed read included; the earlier branches either
    // deleted the file or had none.
    co_await removeFile(*path);
}

} // namespace solvane
