/*
 * Token results in a fixed precedence. A failing provider always fails, and a counting one numbers
 * tokens by the forced refreshes so far. Otherwise queued results are handed out, the last one
 * repeating, with "token" when none was ever queued. Each call's flag is recorded before any of
 * this.
 */
#include "AIClient/FakeAccessTokenProvider.h"

namespace solvane {

std::shared_ptr<FakeAccessTokenProvider> FakeAccessTokenProvider::counting()
{
    auto provider = std::make_shared<FakeAccessTokenProvider>();
    provider->m_counting = true;
    return provider;
}

std::shared_ptr<FakeAccessTokenProvider> FakeAccessTokenProvider::failing(AccessTokenError error)
{
    auto provider = std::make_shared<FakeAccessTokenProvider>();
    provider->m_alwaysFail = std::move(error);
    return provider;
}

QCoro::Task<AccessTokenResult> FakeAccessTokenProvider::accessToken(bool forceRefresh)
{
    m_calls.push_back(forceRefresh);
    if (m_alwaysFail)
        co_return AccessTokenResult(*m_alwaysFail);
    if (m_counting) {
        if (forceRefresh)
            ++m_refreshes;
        // After two forced refreshes, a normal call gives "token-3".
        co_return AccessTokenResult(QStringLiteral("token-%1").arg(m_refreshes + 1));
    }
    if (!m_queue.empty()) {
        m_last = std::move(m_queue.front());
        m_queue.pop_front();
    }
    if (m_last) {
        // QCoro moves out of a co_returned lvalue: hand out a copy.
        AccessTokenResult copy = *m_last;
        co_return copy;
    }
    co_return AccessTokenResult(QStringLiteral("token"));
}

} // namespace solvane
