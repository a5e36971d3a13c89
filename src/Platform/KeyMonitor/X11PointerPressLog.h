#pragma once

#include "Platform/KeyMonitor/PointerPressLog.h"

#include <QHash>
#include <memory>
#include <mutex>

namespace solvane {

class XcbConnection;

// Primary-button presses on the whole desktop from XInput2 raw button events
// on the root window, on a connection of its own. Raw events name no window:
// each press is filed under the window that was active then (followed from
// the root's _NET_ACTIVE_WINDOW), and under a window that the click
// activated right after it. Works on its connection's event thread.
class X11PointerPressLog final : public PointerPressLog
{
public:
    X11PointerPressLog();
    ~X11PointerPressLog() override;

    // False without a display or XInput2.
    bool isValid() const { return m_valid; }

    std::optional<quint32> lastPressIn(quint32 window) const override;

private:
    void handleEvent(void *event);
    void readActiveWindow();
    // With m_mutex held.
    void record(quint32 window, quint32 time);

    std::unique_ptr<XcbConnection> m_x;
    bool m_valid = false;
    quint8 m_xinputOpcode = 0;
    quint32 m_activeAtom = 0;
    mutable std::mutex m_mutex; // guards everything below
    quint32 m_active = 0;
    std::optional<quint32> m_lastPressTime;
    QHash<quint32, quint32> m_lastPress; // window → server time
};

} // namespace solvane
