/*
 * Tracks whether synthetic input is being injected: a count of live scopes, plus a monotonic
 * deadline keeping the state on for a tail after each scope ends.
 */
#include "Foundation/SyntheticInputMarker.h"

namespace solvane {

namespace {
qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

std::atomic<int> SyntheticInputMarker::s_active{0};
std::atomic<qint64> SyntheticInputMarker::s_openUntilMs{0};

SyntheticInputMarker::Scope::Scope(std::chrono::milliseconds tail)
    : m_tail(tail)
{
    ++s_active;
}

SyntheticInputMarker::Scope::~Scope()
{
    const qint64 until = monotonicMs() + m_tail.count();
    qint64 current = s_openUntilMs.load();
    // Only moves the deadline later, so a shorter tail from a scope ending after a longer one
    // cannot cut it short.
    while (current < until && !s_openUntilMs.compare_exchange_weak(current, until)) {
    }
    --s_active;
}

bool SyntheticInputMarker::isInjecting()
{
    return s_active.load() > 0 || monotonicMs() < s_openUntilMs.load();
}

} // namespace solvane
