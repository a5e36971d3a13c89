/*
 * Keeps one press time per window; lastPressIn() returns it, or nothing for an undeclared window.
 */
#pragma once

#include "Platform/KeyMonitor/PointerPressLog.h"

#include <QHash>

namespace solvane {

// Presses the test declares, by window.
class FakePointerPressLog final : public PointerPressLog
{
public:
    // QHash::insert replaces an earlier time, so only the latest declared press counts.
    void press(quint32 window, quint32 time) { m_presses.insert(window, time); }
    std::optional<quint32> lastPressIn(quint32 window) const override
    {
        auto it = m_presses.constFind(window);
        return it == m_presses.cend() ? std::nullopt : std::optional<quint32>(it.value());
    }

private:
    QHash<quint32, quint32> m_presses;
};

} // namespace solvane
