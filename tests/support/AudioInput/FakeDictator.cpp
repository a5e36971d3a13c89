/*
 * Moves the dictator through idle, starting, recording, stopping and ended, pushing events into
 * the stream made in the constructor. A held start awaits a Waker fired by releaseStart(), stop(),
 * the token or the destructor. The shared m_alive flag lets a resumed start notice that the
 * dictator is gone before it touches members. stop(), send() and end() all end through
 * finishWith(), which pushes events up to the first terminal one and then finishes the stream.
 */
#include "AudioInput/FakeDictator.h"

#include "Foundation/Waker.h"

namespace solvane {

FakeDictator::FakeDictator(bool autoStopOnSilence)
    : m_autoStopOnSilence(autoStopOnSilence)
{
    auto [stream, continuation] = AsyncStream<DictationEvent>::create();
    m_events = std::move(stream);
    m_continuation = std::move(continuation);
}

FakeDictator::~FakeDictator()
{
    *m_alive = false;
    // m_alive is already false, so a start resumed by this fire returns cancelled without touching
    // members.
    if (m_startWaker)
        m_startWaker->fire(false);
}

void FakeDictator::releaseStart()
{
    if (m_startWaker)
        m_startWaker->fire(true);
}

QCoro::Task<DictationStartResult> FakeDictator::start(CancellationToken token)
{
    ++m_startCalls;
    // A repeat start while starting, recording or stopping reports success and changes nothing;
    // after ended, the single dictation is used up.
    if (m_state != State::idle && m_state != State::ended)
        co_return DictationStartResult(Unit{});
    if (m_state == State::ended)
        co_return DictationStartResult(DictationStartFailure(DictationError::audioEngine(QStringLiteral("dictation already ended"))));

    m_state = State::starting;
    if (m_holdStart) {
        auto waker = std::make_shared<Waker>();
        m_startWaker = waker;
        // Captured by value, so the flag can still be read after the await even if the dictator
        // was destroyed.
        auto alive = m_alive;
        // Cancelling the token fires false, the same as stop().
        auto registration = token.onCancel([waker] { waker->fire(false); });
        WakerAwaiter awaiter(waker);
        const bool released = co_await awaiter;
        if (!*alive)
            co_return DictationStartResult(DictationStartFailure::cancelled());
        m_startWaker.reset();
        // false came from stop() or the token, so the state goes back to idle and start can be
        // tried again.
        if (!released) {
            m_state = State::idle;
            co_return DictationStartResult(DictationStartFailure::cancelled());
        }
    } else if (token.isCancelled()) {
        m_state = State::idle;
        co_return DictationStartResult(DictationStartFailure::cancelled());
    }

    // Checked only after a held start is released, so a failing start still waits while held.
    if (m_startFailure) {
        m_state = State::idle;
        co_return DictationStartResult(DictationStartFailure(*m_startFailure));
    }
    m_state = State::recording;
    co_return DictationStartResult(Unit{});
}

void FakeDictator::stop()
{
    ++m_stopCalls;
    // stop() during a held start cancels it rather than finishing the stream.
    if (m_state == State::starting) {
        if (m_startWaker)
            m_startWaker->fire(false);
        return;
    }
    if (m_state != State::recording)
        return;
    finishWith(m_eventsOnStop);
}

void FakeDictator::send(const DictationEvent &event)
{
    if (m_state == State::ended)
        return;
    if (event.isTerminal()) {
        finishWith({event});
        return;
    }
    m_continuation.push(event);
}

void FakeDictator::end(const DictationEvent &terminal)
{
    if (m_state == State::ended)
        return;
    finishWith({terminal});
}

void FakeDictator::finishWith(const std::vector<DictationEvent> &events)
{
    // With no terminal event among the events, the state stays stopping and the stream stays open
    // until end().
    m_state = State::stopping;
    for (const auto &event : events) {
        m_continuation.push(event);
        // Events after the first terminal one are dropped.
        if (event.isTerminal()) {
            m_state = State::ended;
            m_continuation.finish();
            return;
        }
    }
}

DictationFactory FakeDictator::factory(std::shared_ptr<std::vector<std::shared_ptr<FakeDictator>>> made,
                                       std::function<void(FakeDictator &)> configure)
{
    // configure runs before the dictator is kept in made or returned.
    return [made, configure](bool autoStopOnSilence) -> std::shared_ptr<SpeechDictating> {
        auto dictator = std::make_shared<FakeDictator>(autoStopOnSilence);
        if (configure)
            configure(*dictator);
        if (made)
            made->push_back(dictator);
        return dictator;
    };
}

} // namespace solvane
