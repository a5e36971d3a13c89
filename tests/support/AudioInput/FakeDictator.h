#pragma once

#include "AudioInput/SpeechDictating.h"

#include <memory>
#include <vector>

namespace solvane {

class Waker;

// A scripted dictator for tests of its users.
//
//   auto dictator = std::make_shared<FakeDictator>();
//   dictator->setEventsOnStop({DictationEvent::levelOf(0.4f), DictationEvent::final("hello")});
//   co_await dictator->start();          // succeeds at once
//   dictator->send(DictationEvent::levelOf(0.2f));
//   dictator->stop();                    // yields the scripted events, then finishes
//
// Like a real dictator: one dictation, exactly one terminal event, stop()
// while no dictation records does nothing, stop() or the token while the
// start is held ends that start as cancelled. Main thread only.
class FakeDictator final : public SpeechDictating
{
public:
    enum class State { idle, starting, recording, stopping, ended };

    explicit FakeDictator(bool autoStopOnSilence = false);
    ~FakeDictator() override;

    // start() fails with this error (nothing is yielded) instead of recording.
    void setStartFailure(DictationError error) { m_startFailure = std::move(error); }
    // start() waits in `starting` until releaseStart(), stop() or its token.
    void holdStart() { m_holdStart = true; }
    void releaseStart();

    // What stop() yields while recording; the stream is finished after them
    // (a script without a terminal event ends with none, which lets a test
    // finish the stream by hand with end(); the state is `stopping` until
    // then). Default: final("").
    void setEventsOnStop(std::vector<DictationEvent> events) { m_eventsOnStop = std::move(events); }

    // Yields an event now (level, partial; a terminal one ends the dictation).
    void send(const DictationEvent &event);
    // Yields a terminal event (silenceStopped, or a failure after start) and finishes the stream.
    void end(const DictationEvent &terminal);

    QCoro::Task<DictationStartResult> start(CancellationToken token = {}) override;
    void stop() override;
    AsyncStream<DictationEvent> &events() override { return m_events; }

    State state() const { return m_state; }
    bool autoStopOnSilence() const { return m_autoStopOnSilence; }
    int startCalls() const { return m_startCalls; }
    int stopCalls() const { return m_stopCalls; }

    // A factory that builds a fresh dictator per call, runs `configure` on it
    // and keeps it in `made` (when given) so the test can drive it.
    static DictationFactory factory(std::shared_ptr<std::vector<std::shared_ptr<FakeDictator>>> made = {},
                                    std::function<void(FakeDictator &)> configure = {});

private:
    void finishWith(const std::vector<DictationEvent> &events);

    AsyncStream<DictationEvent> m_events;
    AsyncStream<DictationEvent>::Continuation m_continuation;
    std::optional<DictationError> m_startFailure;
    std::vector<DictationEvent> m_eventsOnStop{DictationEvent::final(QString())};
    std::shared_ptr<Waker> m_startWaker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    State m_state = State::idle;
    bool m_autoStopOnSilence = false;
    bool m_holdStart = false;
    int m_startCalls = 0;
    int m_stopCalls = 0;
};

} // namespace solvane
