#pragma once

#include "Preferences/SystemPreferences.h"

#include <QObject>
#include <memory>
#include <optional>

namespace solvane {

class NotificationCenter;
class Preferences;

// The stored system switches as the system pane shows them. A change of the
// taskbar or side-panel switch is announced at once on the notification
// centre; the record is written back on the next turn of the event loop,
// and not at all before the first load or when it equals the last one read
// or written. Main thread.
class SystemPaneViewModel : public QObject
{
    Q_OBJECT
public:
    SystemPaneViewModel(std::shared_ptr<Preferences> preferences, NotificationCenter &center,
                        QObject *parent = nullptr);

    bool showSidebar() const { return m_showSidebar; }
    bool showInDock() const { return m_showInDock; }
    bool showFieldIcon() const { return m_showFieldIcon; }
    bool isLoaded() const { return m_loaded; }
    SystemPreferences snapshot() const { return {m_showSidebar, m_showInDock, m_showFieldIcon}; }

    // The "Show app in taskbar" switch.
    void setShowInDock(bool show);

    void load();
    void persist();

signals:
    void changed();

private:
    void setShowSidebar(bool show);
    void schedulePersist();

    std::shared_ptr<Preferences> m_preferences;
    NotificationCenter &m_center;
    bool m_showSidebar = true;
    bool m_showInDock = false;
    bool m_showFieldIcon = false;
    bool m_loaded = false;
    std::optional<SystemPreferences> m_lastSaved;
};

} // namespace solvane
