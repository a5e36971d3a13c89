#include "Platform/KeyEvents/FakeKeyEvents.h"

namespace solvane {

QCoro::Task<Result<Unit, KeyEventError>> FakeKeyEvents::post(KeyChord chord, CancellationToken token)
{
    if (token.isCancelled())
        co_return KeyEventError::cancelled;
    if (m_failure)
        co_return *m_failure;
    m_posted.append(chord);
    if (m_onPost)
        m_onPost(chord);
    co_return Unit{};
}

} // namespace solvane
