#pragma once

#include "Preferences/PrivacyPreferences.h"

#include <QObject>
#include <QStringList>
#include <memory>

namespace solvane {

class Preferences;

// The applications never captured in a screenshot, as the privacy pane
// edits them: always sorted by code point, never empty or twice. Every
// change is written back on the next turn of the event loop, and only the
// exclusion list of the stored record changes. Nothing is written before the
// first load. Main thread.
class PrivacyPaneViewModel : public QObject
{
    Q_OBJECT
public:
    explicit PrivacyPaneViewModel(std::shared_ptr<Preferences> preferences, QObject *parent = nullptr);

    const QStringList &excludedApps() const { return m_excludedApps; }
    bool isLoaded() const { return m_loaded; }
    // The last record read from or written to the store.
    const PrivacyPreferences &stored() const { return m_stored; }
    // `stored` with the current exclusion list.
    PrivacyPreferences pending() const;

    // Reads the stored record; a list out of order is shown sorted and
    // written back once.
    void load();
    // Writes the pending record when it differs from `stored`.
    void persist();

    // Trimmed; empty and already listed identifiers change nothing.
    void addExcludedApp(const QString &bundleID);
    void removeExcludedApp(const QString &bundleID);

    // Code-point order, case-sensitive.
    static bool lessThan(const QString &a, const QString &b);

signals:
    // The list or the loaded state changed.
    void changed();

private:
    void setExcludedApps(QStringList apps);
    void schedulePersist();

    std::shared_ptr<Preferences> m_preferences;
    QStringList m_excludedApps;
    bool m_loaded = false;
    PrivacyPreferences m_stored;
};

} // namespace solvane
