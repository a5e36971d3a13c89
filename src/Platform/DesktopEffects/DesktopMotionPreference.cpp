/*
 * Decides whether motion should be reduced from two sources: GNOME's enable-animations key,
 * followed through GnomeInterfaceSetting's change callback, and KDE's AnimationDurationFactor in
 * the user's kdeglobals, followed through a file watcher. Construction and both change paths all
 * end in refresh(), which recomputes the answer and emits reduceMotionChanged only when it differs
 * from m_reduce.
 */
#include "Platform/DesktopEffects/DesktopMotionPreference.h"

#include "Platform/DesktopEffects/GnomeInterfaceSetting.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>

namespace solvane {

DesktopMotionPreference::DesktopMotionPreference(QObject *parent) : MotionPreference(parent)
{
    // A null result means the key is absent, and then the KDE file alone can decide.
    m_gnomeSetting = GnomeInterfaceSetting::open("enable-animations", [this] { refresh(); });
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty()) {
        m_kdeglobals = config + QStringLiteral("/kdeglobals");
        // The watcher exists only if kdeglobals exists now; refresh() still rereads the path
        // whenever GNOME's key changes.
        if (QFileInfo::exists(m_kdeglobals)) {
            m_watcher = new QFileSystemWatcher({m_kdeglobals}, this);
            connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
                // Editors replace the file; watch the new one.
                if (!m_watcher->files().contains(path) && QFileInfo::exists(path))
                    m_watcher->addPath(path);
                refresh();
            });
        }
    }
    refresh();
}

DesktopMotionPreference::~DesktopMotionPreference() = default;

std::optional<bool> DesktopMotionPreference::kdeReducesMotion(const QString &kdeglobalsPath)
{
    if (kdeglobalsPath.isEmpty() || !QFileInfo::exists(kdeglobalsPath))
        return std::nullopt;
    QSettings kde(kdeglobalsPath, QSettings::IniFormat);
    const QVariant factor = kde.value(QStringLiteral("KDE/AnimationDurationFactor"));
    if (!factor.isValid())
        return std::nullopt;
    bool ok = false;
    const double value = factor.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // A factor of 0, or below, counts as reduced; 0.5 only shortens animations and reads as false.
    return value <= 0.0;
}

void DesktopMotionPreference::refresh()
{
    bool reduce = false;
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toUpper();
    const std::optional<bool> kde = kdeReducesMotion(m_kdeglobals);
    // KDE's answer wins when XDG_CURRENT_DESKTOP names KDE or there is no GNOME key; otherwise
    // GNOME decides, and with neither motion stays unreduced.
    if (kde && (desktop.contains("KDE") || !m_gnomeSetting))
        reduce = *kde;
    else if (m_gnomeSetting)
        reduce = !m_gnomeSetting->boolValue();
    if (reduce == m_reduce)
        return;
    m_reduce = reduce;
    emit reduceMotionChanged(reduce);
}

} // namespace solvane
