#include "ScreenCapture/SensitiveApps.h"

namespace solvane::SensitiveApps {

const QSet<QString> &builtinExcludedBundleIDs()
{
    static const QSet<QString> ids = {
        // Desktop-entry ids of the distribution, Flatpak and Snap packages.
        QStringLiteral("com.bitwarden.desktop"),
        QStringLiteral("org.keepassxc.keepassxc"),
        QStringLiteral("keepassxc"),
        QStringLiteral("keepassxc_keepassxc"),
        QStringLiteral("keepass2"),
        QStringLiteral("bitwarden"),
        QStringLiteral("bitwarden_bitwarden"),
        QStringLiteral("1password"),
        QStringLiteral("1password_1password"),
        QStringLiteral("enpass"),
        QStringLiteral("proton-pass"),
        QStringLiteral("me.proton.pass"),
        QStringLiteral("nordpass"),
        QStringLiteral("nordpass_nordpass"),
        QStringLiteral("dashlane"),
        QStringLiteral("ledger-live"),
        QStringLiteral("ledger-live-desktop"),
        QStringLiteral("authy"),
        QStringLiteral("authy_authy"),
        QStringLiteral("seahorse"),
        QStringLiteral("org.gnome.seahorse.application"),
        QStringLiteral("kwalletmanager5"),
        QStringLiteral("org.kde.kwalletmanager5"),
        QStringLiteral("org.kde.kwalletmanager"),
        QStringLiteral("org.gnome.world.secrets"),
        QStringLiteral("org.gnome.passwordsafe"),
        QStringLiteral("gnome-passwordsafe"),
    };
    return ids;
}

bool isBlocked(const QString &bundleID, const QSet<QString> &userExcluded)
{
    const QString id = bundleID.toLower();
    if (builtinExcludedBundleIDs().contains(id))
        return true;
    for (const QString &entry : userExcluded) {
        if (entry.toLower() == id)
            return true;
    }
    return false;
}

} // namespace solvane::SensitiveApps
