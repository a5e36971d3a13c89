/*
 * Records a chord after the cancellation and armed-failure checks, noting whether the hold stayed
 * active, and suspends a held keyboard around the onPost callback, resuming it afterwards.
 */
#include "Platform/KeyEvents/FakeKeyEvents.h"

namespace solvane {

QCoro::Task<Result<Unit, KeyEventError>> FakeKeyEvents::post(KeyChord chord, CancellationToken token)
{
    if (token.isCancelled())
        co_return KeyEventError::cancelled;
    if (m_failure)
        co_return *m_failure;
    const bool suspended = m_hold && m_hold->suspend();
    m_heldWhilePosting.append(m_hold && m_hold->isHolding() && !suspended);
    m_posted.append(chord);
    if (m_onPost)
        m_onPost(chord);
    if (suspended)
        m_hold->resume();
    co_return Unit{};
}

} // namespace solvane
