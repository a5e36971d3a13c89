#pragma once

#include "Foundation/NotificationCenter.h"

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <optional>

class QWindow;

namespace solvane {

class TaskbarPresence;

// Applies the show-in-taskbar setting to our windows' taskbar entries and
// follows the policy notification. Windows opened later get the current
// choice when they take focus. Main thread.
class DockController : public QObject
{
    Q_OBJECT
public:
    DockController(std::shared_ptr<TaskbarPresence> presence, NotificationCenter &center,
                   QObject *parent = nullptr);
    ~DockController() override;

    void start(bool showInDock);
    std::optional<bool> showsInTaskbar() const { return m_shown; }

private:
    void apply(bool showInDock);
    void applyTo(QWindow *window);

    std::shared_ptr<TaskbarPresence> m_presence;
    NotificationCenter &m_center;
    std::optional<ObserverToken> m_observer;
    std::optional<bool> m_shown;
    QMetaObject::Connection m_focusConnection;
};

} // namespace solvane
