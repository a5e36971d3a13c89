/*
 * Holds the taskbar, sidebar and field-icon switches. Each taskbar or sidebar change is posted to
 * the notification centre and written back on a zero-delay timer. load brings in the stored record
 * through the same setters, records it as saved and marks the model loaded; persist depends on
 * both of those.
 */
#include "Settings/SystemPaneViewModel.h"

#include "Foundation/NotificationCenter.h"
#include "Preferences/PolicyNotifications.h"
#include "Preferences/Preferences.h"

#include <QTimer>

namespace solvane {

SystemPaneViewModel::SystemPaneViewModel(std::shared_ptr<Preferences> preferences, NotificationCenter &center,
                                         QObject *parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_center(center)
{
}

void SystemPaneViewModel::setShowInDock(bool show)
{
    // Setting the value the model already holds does nothing: nothing is posted or emitted and no
    // write is scheduled.
    if (show == m_showInDock)
        return;
    m_showInDock = show;
    m_center.post(PolicyNotifications::solvaneDockPolicyChanged(), {{PolicyNotifications::showInDockKey(), show}});
    emit changed();
    schedulePersist();
}

void SystemPaneViewModel::setShowSidebar(bool show)
{
    if (show == m_showSidebar)
        return;
    m_showSidebar = show;
    m_center.post(PolicyNotifications::solvaneSidebarPolicyChanged(), {{PolicyNotifications::showSidebarKey(), show}});
    emit changed();
    schedulePersist();
}

void SystemPaneViewModel::load()
{
    const SystemPreferences stored = m_preferences->system();
    // The setters post any stored value that differs from what the model held. Their scheduled
    // writes run after m_lastSaved is set below, find an equal record and store nothing.
    setShowSidebar(stored.showSidebar);
    setShowInDock(stored.showInDock);
    const bool iconChanged = stored.showFieldIcon != m_showFieldIcon;
    m_showFieldIcon = stored.showFieldIcon;
    m_lastSaved = snapshot();
    const bool wasLoaded = m_loaded;
    m_loaded = true;
    // The setters emit for their own changes. This covers the icon flag, which has no setter, and
    // the first load, so the view sees isLoaded turn true even when no value differs.
    if (iconChanged || !wasLoaded)
        emit changed();
}

void SystemPaneViewModel::persist()
{
    // Before the first load the fields hold defaults, which must not overwrite the stored record.
    if (!m_loaded)
        return;
    const SystemPreferences current = snapshot();
    // Skips the write when the record equals the last one read or written; with nothing saved yet
    // the record is always written.
    if (m_lastSaved && *m_lastSaved == current)
        return;
    m_lastSaved = current;
    m_preferences->setSystem(current);
}

void SystemPaneViewModel::schedulePersist()
{
    // Each run reads the switches as they are then: flipping on and off
    // again within one turn writes nothing.
    QTimer::singleShot(0, this, [this] { persist(); });
}

} // namespace solvane
