#pragma once

class QWindow;

namespace solvane {

// Whether one of our windows has an entry in the desktop's taskbar (and
// pager). Main thread.
class TaskbarPresence
{
public:
    virtual ~TaskbarPresence() = default;
    virtual void setShownInTaskbar(QWindow *window, bool shown) = 0;
};

} // namespace solvane
