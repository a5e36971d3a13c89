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
    while (!m_presses.empty() && after(m_presses.front().at, time) < 0)
        m_presses.pop_front();
    m_coveredSince = time;
}

void KeyRuns::stopCovering()
{
    m_presses.clear();
    m_coveredSince.reset();
}

void KeyRuns::record(quint32 pressedAt, quint32 code)
{
    if (!m_coveredSince)
        return;
    if (m_presses.size() >= capacity) {
        // Known up to the one forgotten, not before it.
        m_coveredSince = m_presses.front().at + 1;
        m_presses.pop_front();
    }
    // A key with no code is let go as it is pressed.
    m_presses.push_back(Press{pressedAt, code, code ? std::nullopt : std::optional<quint32>(pressedAt)});
}

void KeyRuns::released(quint32 releasedAt, quint32 code)
{
    for (auto it = m_presses.rbegin(); it != m_presses.rend(); ++it) {
        if (it->code == code && !it->releasedAt) {
            it->releasedAt = releasedAt;
            return;
        }
    }
}

std::optional<quint32> KeyRuns::runBeganAt(quint32 pressedAt, std::chrono::milliseconds pause) const
{
    if (!m_coveredSince || after(pressedAt, *m_coveredSince) < 0)
        return std::nullopt;
    // Back from the press, each key pressed before where the run begins so
    // far joins it when it was down, or let go, less than `pause` before.
    // A key held long may end after keys pressed later: every one is looked at.
    quint32 began = pressedAt;
    for (auto it = m_presses.rbegin(); it != m_presses.rend(); ++it) {
        if (after(began, it->at) < 0)
            continue; // after where the run begins
        qint64 held = it->releasedAt ? after(*it->releasedAt, it->at) : after(pressedAt, it->at);
        held = std::min<qint64>(held, longestHold.count());
        const qint64 gap = after(began, it->at) - held;
        if (gap < pause.count())
            began = it->at;
    }
    // Back to where the record starts: a press just before it would have
    // gone unseen.
    if (after(began, *m_coveredSince) < pause.count())
        return std::nullopt;
    return began;
}

} // namespace solvane
