/*
 * Keeps the exclusion list sorted by code point and mirrors it to Preferences. load reads the
 * stored record and replaces the list. Every edit goes through setExcludedApps, which emits
 * changed and queues a zero-delay persist. persist writes pending(), which is the stored record
 * with the current list, but only after a load and only when it differs from what was last read or
 * written.
 */
#include "Settings/PrivacyPaneViewModel.h"

#include "Preferences/Preferences.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace solvane {

PrivacyPaneViewModel::PrivacyPaneViewModel(std::shared_ptr<Preferences> preferences, QObject *parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_stored(PrivacyPreferences::defaultValue())
{
}

PrivacyPreferences PrivacyPaneViewModel::pending() const
{
    PrivacyPreferences record = m_stored;
    record.excludedAppBundleIDs = m_excludedApps;
    return record;
}

bool PrivacyPaneViewModel::lessThan(const QString &a, const QString &b)
{
    // UTF-16 order puts letters beyond U+FFFF before U+E000–U+FFFF; compare
    // whole code points instead.
    const QList<uint> left = a.toUcs4();
    // For example, U+1F600 in UTF-16 begins with the surrogate 0xD83D and so sorts below U+E000,
    // but as the single code point 0x1F600 it sorts after it.
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

void PrivacyPaneViewModel::load()
{
    m_stored = m_preferences->privacy();
    QStringList apps = m_stored.excludedAppBundleIDs;
    std::stable_sort(apps.begin(), apps.end(), &PrivacyPaneViewModel::lessThan);
    const bool wasLoaded = m_loaded;
    m_loaded = true;
    if (apps != m_excludedApps)
        setExcludedApps(std::move(apps));
    else if (!wasLoaded)
        emit changed();
}

void PrivacyPaneViewModel::persist()
{
    if (!m_loaded)
        return;
    const PrivacyPreferences record = pending();
    if (record == m_stored)
        return;
    m_stored = record;
    m_preferences->setPrivacy(record);
}

void PrivacyPaneViewModel::addExcludedApp(const QString &bundleID)
{
    const QString id = bundleID.trimmed();
    // The duplicate check runs on the trimmed text, so " x " counts as a duplicate of "x".
    if (id.isEmpty() || m_excludedApps.contains(id))
        return;
    QStringList apps = m_excludedApps;
    apps.append(id);
    std::stable_sort(apps.begin(), apps.end(), &PrivacyPaneViewModel::lessThan);
    setExcludedApps(std::move(apps));
}

void PrivacyPaneViewModel::removeExcludedApp(const QString &bundleID)
{
    QStringList apps = m_excludedApps;
    // Nothing is emitted or written when the id was not listed.
    if (apps.removeAll(bundleID) == 0)
        return;
    setExcludedApps(std::move(apps));
}

void PrivacyPaneViewModel::setExcludedApps(QStringList apps)
{
    m_excludedApps = std::move(apps);
    emit changed();
    schedulePersist();
}

void PrivacyPaneViewModel::schedulePersist()
{
    // Each run reads the list as it is then, so edits made in one turn of
    // the event loop are written once.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self)
            self->persist();
    });
}

} // namespace solvane
