#pragma once

#include "Platform/Taskbar/TaskbarPresence.h"

#include <memory>

namespace solvane {

class XcbConnection;

// Asks the window manager to add or remove _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER on a mapped window (EWMH client message), so the
// window is not re-mapped.
class X11TaskbarPresence final : public TaskbarPresence
{
public:
    X11TaskbarPresence();
    ~X11TaskbarPresence() override;
    void setShownInTaskbar(QWindow *window, bool shown) override;

private:
    std::unique_ptr<XcbConnection> m_x;
};

} // namespace solvane
