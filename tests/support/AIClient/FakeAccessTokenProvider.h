#pragma once

#include "AIClient/AccessTokenProvider.h"

#include <QStringList>
#include <deque>
#include <vector>

namespace solvane {

// Hands out queued results (the last token again when the queue runs dry)
// and records every call's force-refresh flag.
class FakeAccessTokenProvider final : public AccessTokenProvider
{
public:
    FakeAccessTokenProvider() = default;
    // "token-1" for a normal call, "token-2" after a forced refresh, and so on.
    static std::shared_ptr<FakeAccessTokenProvider> counting();
    // Always fails with `error`.
    static std::shared_ptr<FakeAccessTokenProvider> failing(AccessTokenError error);

    void enqueue(AccessTokenResult result) { m_queue.push_back(std::move(result)); }

    QCoro::Task<AccessTokenResult> accessToken(bool forceRefresh) override;

    const std::vector<bool> &calls() const { return m_calls; }

private:
    std::deque<AccessTokenResult> m_queue;
    std::optional<AccessTokenResult> m_last;
    std::optional<AccessTokenError> m_alwaysFail;
    bool m_counting = false;
    int m_refreshes = 0;
    std::vector<bool> m_calls;
};

} // namespace solvane
