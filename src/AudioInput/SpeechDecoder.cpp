/*
 * Runs the speech engine on one detached background thread, fed by commands that the main thread
 * queues: begin, samples, end, cancel and unload. Each utterance gets a number. The thread reports
 * partial hypotheses and failures back to the main thread by queued calls, which reach the
 * handlers only while that number is still current. end() waits on an EndReply that the thread, a
 * deadline or shutdown answers, whichever comes first. After each end() or cancel(), an idle timer
 * queues an unload unless a new begin() comes within m_keepLoaded.
 */
#include "AudioInput/SpeechDecoder.h"

#include "Foundation/MainThread.h"
#include "Foundation/Waker.h"
#include "Platform/Speech/SpeechEngine.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace solvane {

namespace {

using EndResult = Result<QString, SpeechEngineError>;

// The answer to end(), filled on the decoder thread.
struct EndReply
{
    std::mutex mutex;
    // Set once; later answers are ignored.
    std::optional<EndResult> result;
    std::shared_ptr<Waker> waker = std::make_shared<Waker>();

    // The first caller wins, whether the decoder thread, the deadline in end() or the destructor;
    // the others find the result already set and return.
    void answer(EndResult value)
    {
        {
            std::lock_guard lock(mutex);
            if (result)
                return;
            result = std::move(value);
        }
        // Fired outside the lock and after the result is stored, so the woken end() always finds a
        // result.
        waker->fire(true);
    }
};

// One unit of work for the thread; only end commands carry a reply, and only samples commands
// carry samples.
struct Command
{
    enum class Kind { begin, samples, end, cancel, unload };
    Kind kind = Kind::samples;
    // Stays 0 for unload, which concerns no utterance.
    quint64 utterance = 0;
    std::vector<qint16> samples;
    std::shared_ptr<EndReply> reply;
};

} // namespace

// Main-thread side: who hears about the current utterance.
struct SpeechDecoder::Handlers
{
    // The utterance whose reports are delivered, or 0 when there is none.
    quint64 current = 0;
    PartialHandler onPartial;
    ErrorHandler onError;
};

// Shared with the decoder thread, which holds it too and frees it (engine
// included) when it ends: the decoder object can go away while the thread is
// still busy, in a model load say. The queue under `mutex`.
struct SpeechDecoder::Shared
{
    std::unique_ptr<SpeechEngine> engine;
    std::weak_ptr<Handlers> handlers;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Command> commands;
    // Samples queued but not yet taken by the thread; feed() refuses more once the count would
    // pass maxQueuedSamples.
    qsizetype queuedSamples = 0;
    // Set when the decoder object goes away. From then on the thread reports
    // nothing: it touches no Qt object, which may be gone with the
    // application after that.
    bool quit = false;
    // The end() being answered now, so that quitting can answer it.
    std::shared_ptr<EndReply> answering;
    // Written by the thread and read by isLoaded(), so it is atomic.
    std::atomic<bool> loaded{false};
    bool threadStarted = false; // main thread

    void push(Command command)
    {
        {
            std::lock_guard lock(mutex);
            if (command.kind == Command::Kind::samples)
                queuedSamples += qsizetype(command.samples.size());
            commands.push_back(std::move(command));
        }
        wake.notify_one();
    }

    void run();
    void postPartial(quint64 utterance, const QString &text);
    void postError(quint64 utterance, const QString &description);
    void answer(const std::shared_ptr<EndReply> &reply, EndResult result);
};

// The reports below are posted under `mutex`, after a look at `quit`: once the
// decoder's destructor has set it, nothing more goes out.
void SpeechDecoder::Shared::postPartial(quint64 utterance, const QString &text)
{
    std::lock_guard lock(mutex);
    if (quit)
        return;
    // Weak, so a report that arrives after the decoder is destroyed finds no handlers.
    std::weak_ptr<Handlers> weak = handlers;
    QMetaObject::invokeMethod(
        mainThreadContext(),
        [weak, utterance, text] {
            const auto h = weak.lock();
            // Reports of an utterance that has ended, been cancelled or been superseded are
            // dropped here.
            if (h && h->current == utterance && h->onPartial)
                h->onPartial(text);
        },
        Qt::QueuedConnection);
}

void SpeechDecoder::Shared::postError(quint64 utterance, const QString &description)
{
    std::lock_guard lock(mutex);
    if (quit)
        return;
    std::weak_ptr<Handlers> weak = handlers;
    QMetaObject::invokeMethod(
        mainThreadContext(),
        [weak, utterance, description] {
            const auto h = weak.lock();
            if (!h || h->current != utterance)
                return;
            // One failure per utterance, and nothing after it.
            ErrorHandler onError = std::exchange(h->onError, nullptr);
            h->onPartial = nullptr;
            if (onError)
                onError(description);
        },
        Qt::QueuedConnection);
}

void SpeechDecoder::Shared::answer(const std::shared_ptr<EndReply> &reply, EndResult result)
{
    std::lock_guard lock(mutex);
    // From here on, quitting has no in-flight end to answer.
    answering.reset();
    // When quitting, the destructor has already taken this reply and answered it.
    if (!quit)
        reply->answer(std::move(result));
}

void SpeechDecoder::Shared::run()
{
    quint64 active = 0;     // the utterance the engine is in
    bool healthy = false;   // it started and nothing failed since
    QString lastHypothesis;
    std::vector<qint16> pending;
    // Room for two steps, so appending a buffer seldom reallocates.
    pending.reserve(size_t(stepSamples) * 2);

    // A failed utterance ignores further samples, and endActive() skips the engine for it.
    auto fail = [&](const QString &description) {
        healthy = false;
        pending.clear();
        postError(active, description);
    };
    // Decodes what has gathered and posts a partial only when the hypothesis changed, so an
    // unchanged hypothesis sends nothing.
    auto decodePending = [&]() {
        if (pending.empty())
            return;
        const auto processed = engine->process(pending.data(), qsizetype(pending.size()));
        pending.clear();
        if (!processed) {
            fail(processed.error().description);
            return;
        }
        const QString hypothesis = engine->hypothesis();
        if (hypothesis != lastHypothesis) {
            lastHypothesis = hypothesis;
            postPartial(active, hypothesis);
        }
    };
    auto endActive = [&]() {
        // Ends an utterance the engine still has open and discards its result; used when an
        // utterance is superseded or cancelled, and when the thread quits.
        if (active != 0 && healthy)
            (void)engine->endUtterance();
        active = 0;
        healthy = false;
        pending.clear();
    };

    for (;;) {
        Command command;
        {
            std::unique_lock lock(mutex);
            // Wakes for any queued command or for quit; quit wins and leaves the queued commands
            // to the destructor.
            wake.wait(lock, [this] { return quit || !commands.empty(); });
            if (quit)
                break;
            command = std::move(commands.front());
            commands.pop_front();
            if (command.kind == Command::Kind::samples)
                queuedSamples -= qsizetype(command.samples.size());
            // Recorded under the lock, so the destructor can answer an end the thread is busy
            // with.
            if (command.kind == Command::Kind::end)
                answering = command.reply;
        }

        switch (command.kind) {
        case Command::Kind::begin: {
            // A begin always closes the previous utterance, even one whose end never came.
            endActive();
            active = command.utterance;
            lastHypothesis.clear();
            const auto loadedNow = engine->load();
            // Updated even when the load failed.
            loaded = engine->isLoaded();
            if (!loadedNow) {
                fail(loadedNow.error().description);
                break;
            }
            const auto started = engine->startUtterance();
            if (!started) {
                fail(started.error().description);
                break;
            }
            healthy = true;
            break;
        }
        case Command::Kind::samples:
            // Samples of a stale or failed utterance are discarded.
            if (command.utterance != active || !healthy)
                break;
            pending.insert(pending.end(), command.samples.begin(), command.samples.end());
            // Buffers gather until a full step is pending, so each engine call gets at least
            // stepSamples.
            if (qsizetype(pending.size()) >= stepSamples)
                decodePending();
            break;
        case Command::Kind::end: {
            // An end for an utterance already replaced or cancelled.
            if (command.utterance != active) {
                answer(command.reply, EndResult(SpeechEngineError{QStringLiteral("the utterance is not running")}));
                break;
            }
            // The remainder below a step is decoded before the final; if that fails, healthy turns
            // false and the check below catches it.
            if (healthy)
                decodePending();
            if (!healthy) {
                answer(command.reply, EndResult(SpeechEngineError{QStringLiteral("recognition failed")}));
                endActive();
                break;
            }
            auto final = engine->endUtterance();
            // Cleared by hand, because endActive() would end the utterance a second time.
            active = 0;
            healthy = false;
            answer(command.reply, std::move(final));
            break;
        }
        case Command::Kind::cancel:
            if (command.utterance == active)
                endActive();
            break;
        case Command::Kind::unload:
            // An unload while an utterance is open is skipped; begin calls load() every time
            // anyway.
            if (active == 0) {
                engine->unload();
                loaded = engine->isLoaded();
            }
            break;
        }
    }
    // An utterance still open when quit arrives is ended here.
    endActive();
}

SpeechDecoder::SpeechDecoder(std::unique_ptr<SpeechEngine> engine, std::shared_ptr<Clock> clock, Duration keepLoaded)
    : m_shared(std::make_shared<Shared>())
    , m_clock(std::move(clock))
    , m_keepLoaded(keepLoaded)
    , m_handlers(std::make_shared<Handlers>())
{
    m_shared->engine = std::move(engine);
    // Shared keeps only a weak link to Handlers, which belongs to this object alone.
    m_shared->handlers = m_handlers;
}

// Never waits for the thread: it may be in a model load or a long decoding
// step. It is told to quit, answers nothing more and frees the shared state
// when it gets there.
SpeechDecoder::~SpeechDecoder()
{
    if (m_unloadTimer)
        m_unloadTimer->cancel();
    // Any report still queued for the main thread now finds no current utterance.
    m_handlers->current = 0;
    // With no thread started, this object holds the only Shared, and it goes with the object.
    if (!m_shared->threadStarted)
        return;
    std::deque<Command> dropped;
    std::shared_ptr<EndReply> answering;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->quit = true;
        // Queued commands are taken out so that their end replies can be answered below, outside
        // the lock.
        dropped.swap(m_shared->commands);
        answering = std::exchange(m_shared->answering, nullptr);
    }
    m_shared->wake.notify_one();
    const EndResult shutDown(SpeechEngineError{QStringLiteral("the decoder has shut down")});
    // The end the thread is answering, if any, gets the shutdown error; the thread's later answer
    // is skipped because quit is set.
    if (answering)
        answering->answer(shutDown);
    for (Command &command : dropped) {
        if (command.reply)
            command.reply->answer(shutDown);
    }
}

void SpeechDecoder::ensureThread()
{
    if (m_shared->threadStarted)
        return;
    m_shared->threadStarted = true;
    // The thread owns a copy of Shared, so the state outlives this object for as long as the
    // thread runs.
    std::thread([shared = m_shared] { shared->run(); }).detach();
}

QStringList SpeechDecoder::installedLocales() const
{
    return m_shared->engine->installedLocales();
}

bool SpeechDecoder::isLoaded() const
{
    return m_shared->loaded.load();
}

quint64 SpeechDecoder::begin(PartialHandler onPartial, ErrorHandler onError)
{
    // A new utterance keeps the model loaded.
    if (m_unloadTimer) {
        m_unloadTimer->cancel();
        m_unloadTimer.reset();
    }
    ensureThread();
    // Numbers start at 1; 0 means no utterance.
    const quint64 utterance = ++m_lastNumber;
    m_current = utterance;
    m_handlers->current = utterance;
    m_handlers->onPartial = std::move(onPartial);
    m_handlers->onError = std::move(onError);
    Command command;
    command.kind = Command::Kind::begin;
    command.utterance = utterance;
    // The handlers are in place before the begin is queued, so no report about it can be missed.
    m_shared->push(std::move(command));
    return utterance;
}

bool SpeechDecoder::feed(quint64 utterance, const qint16 *samples, qsizetype count)
{
    // An empty buffer is accepted and queues nothing.
    if (count <= 0)
        return true;
    Command command;
    command.kind = Command::Kind::samples;
    command.utterance = utterance;
    {
        // Queued inline rather than through push(), so the cap check and the count increase happen
        // under one lock.
        std::lock_guard lock(m_shared->mutex);
        // Returning false drops the buffer: either the thread is behind by maxQueuedSamples or the
        // decoder is shutting down.
        if (m_shared->quit || m_shared->queuedSamples + count > maxQueuedSamples)
            return false;
        m_shared->queuedSamples += count;
        command.samples.assign(samples, samples + count);
        m_shared->commands.push_back(std::move(command));
    }
    m_shared->wake.notify_one();
    return true;
}

QCoro::Task<Result<QString, SpeechEngineError>> SpeechDecoder::end(quint64 utterance)
{
    // Only the current utterance can be ended; an earlier or unknown number gets an error at once.
    if (utterance == 0 || utterance != m_current)
        co_return EndResult(SpeechEngineError{QStringLiteral("the utterance is not running")});
    // The handlers are cleared now, so no partial or error reaches the caller once end() has
    // begun.
    m_current = 0;
    m_handlers->current = 0;
    m_handlers->onPartial = nullptr;
    m_handlers->onError = nullptr;

    auto reply = std::make_shared<EndReply>();
    Command command;
    command.kind = Command::Kind::end;
    command.utterance = utterance;
    command.reply = reply;
    qsizetype backlog = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        // Read before the end is queued, because all of this backlog is decoded before the final.
        backlog = m_shared->queuedSamples;
    }
    m_shared->push(std::move(command));
    scheduleUnload();

    // One deadline for the whole wait, set now from the audio still to be
    // decoded: a decoder still loading or far behind does not hold the
    // caller forever, and one merely slowed by a busy machine gets the time
    // its backlog needs.
    const double waitSeconds = endDeadlineSeconds + endBacklogFactor * double(backlog) / sampleRate;
    // The wait grows with the backlog: samples worth two seconds of audio add twice
    // endBacklogFactor seconds to endDeadlineSeconds.
    CancellationSource deadlineDone;
    auto deadline = [](std::shared_ptr<Clock> clock, std::shared_ptr<EndReply> reply, Duration wait,
                       CancellationToken token) -> QCoro::Task<void> {
        // A sleep that ran its full length, without being cancelled, answers with the timeout; if
        // the thread answered first, this answer is ignored.
        if (co_await clock->sleep(wait, token))
            reply->answer(EndResult(SpeechEngineError{QStringLiteral("recognition did not finish in time")}));
    };
    // Started without being awaited; it runs beside the wait below and is stopped by the cancel
    // after that wait.
    deadline(m_clock, reply, std::chrono::duration_cast<Duration>(std::chrono::duration<double>(waitSeconds)), deadlineDone.token());
    WakerAwaiter awaiter(reply->waker);
    co_await awaiter;
    deadlineDone.cancel();
    std::lock_guard lock(reply->mutex);
    // The result was stored before the waker fired, so it is present here.
    co_return std::move(*reply->result);
}

void SpeechDecoder::cancel(quint64 utterance)
{
    // As with end(), only the current utterance can be cancelled.
    if (utterance == 0 || utterance != m_current)
        return;
    m_current = 0;
    m_handlers->current = 0;
    m_handlers->onPartial = nullptr;
    m_handlers->onError = nullptr;
    Command command;
    command.kind = Command::Kind::cancel;
    command.utterance = utterance;
    // Nothing is awaited; the thread closes the utterance when it reaches this command.
    m_shared->push(std::move(command));
    scheduleUnload();
}

void SpeechDecoder::scheduleUnload()
{
    // Each end or cancel restarts the idle period.
    if (m_unloadTimer)
        m_unloadTimer->cancel();
    m_unloadTimer.emplace();
    auto timer = [](std::shared_ptr<Clock> clock, Duration after, CancellationToken token,
                    std::weak_ptr<Shared> weak) -> QCoro::Task<void> {
        // Cancelled by a begin or by the destructor, so no unload is queued.
        if (!co_await clock->sleep(after, token))
            co_return;
        // Weak, so the timer does not keep the shared state alive; an unload queued after quitting
        // is never run.
        if (auto shared = weak.lock()) {
            Command command;
            command.kind = Command::Kind::unload;
            shared->push(std::move(command));
        }
    };
    timer(m_clock, m_keepLoaded, m_unloadTimer->token(), m_shared);
}

} // namespace solvane
