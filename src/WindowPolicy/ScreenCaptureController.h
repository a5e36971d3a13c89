#pragma once

#include "Foundation/NotificationCenter.h"

#include <QObject>
#include <vector>

namespace solvane {

// Keeps the "allow screen capture" setting and announces it to the floating
// panels. X11 has no way to keep a window out of other programs' captures,
// so nothing is applied to the windows themselves; our own screenshots never
// include our windows. Main thread.
class ScreenCaptureController : public QObject
{
    Q_OBJECT
public:
    explicit ScreenCaptureController(NotificationCenter &center, QObject *parent = nullptr);

    // Records the value, posts the policy notification once with it, then
    // follows later notifications.
    void start(bool allowed);
    bool isAllowed() const { return m_isAllowed; }
    void applyToAllWindows();

private:
    NotificationCenter &m_center;
    bool m_isAllowed = false;
    std::vector<ObserverToken> m_observers;
};

} // namespace solvane
