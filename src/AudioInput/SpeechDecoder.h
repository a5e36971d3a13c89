#pragma once

#include "Foundation/Clock.h"
#include "Foundation/Result.h"
#include "Platform/Speech/SpeechEngine.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Runs a speech engine on a thread of its own. Samples are queued from the
// capture thread and decoded there about 100 ms at a time, so neither the
// capture thread nor the main thread ever decodes. The model is loaded at the
// first utterance (samples wait in the queue meanwhile) and freed once no
// utterance has run for `keepLoaded`.
//
// Utterances are numbered; what the thread reports for an utterance that has
// since ended or been replaced is dropped. Main-thread object, except feed().
// Destroying it never waits for the thread: the thread drops what is queued,
// reports nothing more and frees the engine on its own once it is done.
class SpeechDecoder
{
public:
    // About 100 ms of audio per decoding step.
    static constexpr qsizetype stepSamples = 1600;
    // At most this much audio waits for the decoder; more is dropped.
    static constexpr qsizetype maxQueuedSamples = 16000 * 30;
    static constexpr double keepLoadedSeconds = 60;
    // How long end() waits for the rest of an utterance to be decoded: this,
    // and for each second of audio still waiting for the decoder when the
    // utterance ends, endBacklogFactor seconds more (a busy machine decodes
    // slower than the audio came).
    static constexpr double endDeadlineSeconds = 10;
    static constexpr double endBacklogFactor = 4;
    static constexpr int sampleRate = 16000;

    using PartialHandler = std::function<void(const QString &text)>;
    using ErrorHandler = std::function<void(const QString &description)>;

    SpeechDecoder(std::unique_ptr<SpeechEngine> engine, std::shared_ptr<Clock> clock,
                  Duration keepLoaded = seconds(keepLoadedSeconds));
    ~SpeechDecoder();

    SpeechDecoder(const SpeechDecoder &) = delete;
    SpeechDecoder &operator=(const SpeechDecoder &) = delete;

    // The locales the engine has a model for.
    QStringList installedLocales() const;

    // Starts an utterance and gives its number. `onPartial` gets the
    // transcript whenever it changes, `onError` the first failure (loading
    // the model, decoding); both on the main thread, until the utterance
    // ends or is cancelled. An utterance still running is cancelled.
    quint64 begin(PartialHandler onPartial, ErrorHandler onError);

    // Queues samples of utterance `utterance`; from any thread. Returns false
    // when they were dropped (the queue is full).
    bool feed(quint64 utterance, const qint16 *samples, qsizetype count);

    // Decodes what is queued for `utterance` and ends it: its final
    // transcript, or the failure. No handler of it runs after this call.
    QCoro::Task<Result<QString, SpeechEngineError>> end(quint64 utterance);

    // Ends `utterance` without a transcript; what is queued is dropped.
    void cancel(quint64 utterance);

    // Whether the model is in memory now (as the decoder thread last left it).
    bool isLoaded() const;

private:
    struct Shared;
    struct Handlers;
    void scheduleUnload();
    void ensureThread();

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Clock> m_clock;
    Duration m_keepLoaded;
    std::shared_ptr<Handlers> m_handlers;
    quint64 m_current = 0;
    quint64 m_lastNumber = 0;
    std::optional<CancellationSource> m_unloadTimer;
};

} // namespace solvane
