#pragma once

#include "AudioInput/DictationError.h"
#include "AudioInput/DictationEvent.h"
#include "Foundation/AsyncStream.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Result.h"

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Why start() did not begin recording: a dictation error, or cancellation
// (the caller's token was cancelled, or stop() came while the start was still
// waiting for permission or for the device).
struct DictationStartFailure
{
    // Nothing when the start was cancelled.
    std::optional<DictationError> error;

    DictationStartFailure() = default;
    DictationStartFailure(DictationError dictationError) : error(std::move(dictationError)) {}
    static DictationStartFailure cancelled() { return {}; }

    bool isCancelled() const { return !error.has_value(); }
    bool operator==(const DictationStartFailure &) const = default;
};

using DictationStartResult = Result<Unit, DictationStartFailure>;

// A dictator records one dictation and reports it on one event stream.
//
//   auto started = co_await dictator->start(token);
//   if (!started) { ... started.error() ... }   // nothing was yielded
//   while (auto event = co_await dictator->events().next()) { ... }
//
// During a dictation the stream carries level (and partial) events; it ends
// with exactly one terminal event (final, silenceStopped or failed), after
// which it is finished. Used from the main thread; the stream has one consumer,
// which must keep the dictator alive while it reads.
class SpeechDictating
{
public:
    virtual ~SpeechDictating() = default;

    // Returns once recording runs, or with the failure that kept it from
    // starting. Cancelling `token` ends a start still waiting with `cancelled`.
    virtual QCoro::Task<DictationStartResult> start(CancellationToken token = {}) = 0;

    // Asks the dictation to end; the outcome arrives on the stream. Nothing
    // happens when no dictation runs. A start still waiting ends cancelled.
    virtual void stop() = 0;

    virtual AsyncStream<DictationEvent> &events() = 0;
};

// Builds a fresh dictator for one dictation; the flag asks it to end by itself
// when the user falls silent after speaking.
using DictationFactory = std::function<std::shared_ptr<SpeechDictating>(bool autoStopOnSilence)>;

} // namespace solvane
