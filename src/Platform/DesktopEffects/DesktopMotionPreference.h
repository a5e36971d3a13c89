#pragma once

#include "Platform/DesktopEffects/MotionPreference.h"

#include <QString>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace solvane {

class GnomeInterfaceSetting;

// Reads the desktop's animation switch: GNOME-family desktops keep it in the
// GSettings key org.gnome.desktop.interface enable-animations (followed live),
// KDE as AnimationDurationFactor=0 in kdeglobals (followed through the file).
// Where neither exists, motion is not reduced.
class DesktopMotionPreference final : public MotionPreference
{
    Q_OBJECT
public:
    explicit DesktopMotionPreference(QObject *parent = nullptr);
    ~DesktopMotionPreference() override;

    bool reduceMotion() const override { return m_reduce; }

    // KDE's animation factor read from a kdeglobals file; nothing when the
    // file or key is absent.
    static std::optional<bool> kdeReducesMotion(const QString &kdeglobalsPath);

private:
    void refresh();

    std::unique_ptr<GnomeInterfaceSetting> m_gnomeSetting;
    QString m_kdeglobals;
    QFileSystemWatcher *m_watcher = nullptr;
    bool m_reduce = false;
};

} // namespace solvane
