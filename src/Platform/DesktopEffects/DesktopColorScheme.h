#pragma once

#include "Platform/DesktopEffects/ColorSchemePreference.h"

#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <memory>

namespace solvane {

class GnomeInterfaceSetting;

// Follows the desktop's colour scheme live: the XDG desktop portal's
// org.freedesktop.appearance color-scheme first; when the portal is missing
// or has no preference, GNOME's org.gnome.desktop.interface color-scheme;
// otherwise no preference (the palette decides). The portal is asked
// asynchronously, so construction never waits on the bus.
class DesktopColorScheme final : public ColorSchemePreference
{
    Q_OBJECT
public:
    explicit DesktopColorScheme(QObject *parent = nullptr);
    ~DesktopColorScheme() override;

    ColorScheme colorScheme() const override { return m_scheme; }

    // The portal's value (0 none, 1 dark, 2 light), however deeply it is
    // wrapped in variants.
    static ColorScheme fromPortalValue(const QVariant &value);
    // GNOME's nick: "prefer-dark", "prefer-light", "default".
    static ColorScheme fromGnomeValue(const QString &value);

    static constexpr int portalTimeoutMs = 2000;

public slots:
    // The portal's SettingChanged(s group, s key, v value); QtDBus delivers
    // only to public slots.
    void onPortalSettingChanged(const QDBusMessage &message);

private:
    void readPortal();
    void readGnome();
    void refresh();

    std::unique_ptr<GnomeInterfaceSetting> m_gnomeSetting;
    ColorScheme m_portal = ColorScheme::noPreference;
    ColorScheme m_gnome = ColorScheme::noPreference;
    ColorScheme m_scheme = ColorScheme::noPreference;
};

} // namespace solvane
