#include "Platform/DesktopEffects/KeyRuns.h"

namespace solvane {

namespace {

// How long `later` came after `earlier` on the server's wrapping clock;
// negative when it came before.
qint64 after(quint32 later, quint32 earlier)
{
    return qint32(later - earlier);
}

} // namespace

void KeyRuns::coverFrom(quint32 time)
{
    while (!m_presses.empty() && after(m_presses.front(), time) < 0)
        m_presses.pop_front();
    m_coveredSince = time;
}

void KeyRuns::stopCovering()
{
    m_presses.clear();
    m_coveredSince.reset();
}

void KeyRuns::record(quint32 pressedAt)
{
    if (!m_coveredSince)
        return;
    if (m_presses.size() >= capacity) {
        // Known up to the one forgotten, not before it.
        m_coveredSince = m_presses.front() + 1;
        m_presses.pop_front();
    }
    m_presses.push_back(pressedAt);
}

std::optional<quint32> KeyRuns::runBeganAt(quint32 pressedAt, std::chrono::milliseconds pause) const
{
    if (!m_coveredSince || after(pressedAt, *m_coveredSince) < 0)
        return std::nullopt;
    quint32 began = pressedAt;
    for (auto it = m_presses.rbegin(); it != m_presses.rend(); ++it) {
        const qint64 before = after(began, *it);
        if (before < 0)
            continue; // after the press asked about
        if (before >= pause.count())
            return began;
        began = *it;
    }
    // Back to where the record starts: a press just before it would have
    // gone unseen.
    if (after(began, *m_coveredSince) < pause.count())
        return std::nullopt;
    return began;
}

} // namespace solvane
