/*
 * Tracks the desktop's light or dark preference from two sources: the desktop portal's appearance
 * setting and GNOME's interface setting. The portal is read once asynchronously and then followed
 * through its SettingChanged signal. The GNOME value is read at construction and again on each of
 * its changes. Every update goes through refresh, which prefers the portal unless it states no
 * preference, and which emits colorSchemeChanged only when the combined scheme changes.
 */
#include "Platform/DesktopEffects/DesktopColorScheme.h"

#include "Platform/DesktopEffects/GnomeInterfaceSetting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace solvane {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

DesktopColorScheme::DesktopColorScheme(QObject *parent) : ColorSchemePreference(parent)
{
    // When open yields nothing, the GNOME value is never read and only the portal counts.
    m_gnomeSetting = GnomeInterfaceSetting::open("color-scheme", [this] {
        readGnome();
        refresh();
    });
    if (m_gnomeSetting)
        readGnome();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Any sender: naming the portal's service would make QtDBus look up
        // its owner with a blocking call. Only the portal uses this path.
        bus.connect(QString(), portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onPortalSettingChanged(QDBusMessage)));
        readPortal();
    }
    // Emits only if the readings made so far differ from m_scheme's starting value. The portal's
    // answer arrives later, through its own refresh.
    refresh();
}

DesktopColorScheme::~DesktopColorScheme() = default;

ColorScheme DesktopColorScheme::fromPortalValue(const QVariant &value)
{
    // Up to four nested QDBusVariant layers are unwrapped. Anything that is still not a number
    // counts as no preference.
    QVariant inner = value;
    // Read answers a variant holding a variant; the signal one variant.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    if (!ok)
        return ColorScheme::noPreference;
    // Portal values: 1 means dark, 2 means light, and anything else, 0 included, means no
    // preference.
    switch (scheme) {
    case 1:
        return ColorScheme::dark;
    case 2:
        return ColorScheme::light;
    default:
        return ColorScheme::noPreference;
    }
}

ColorScheme DesktopColorScheme::fromGnomeValue(const QString &value)
{
    if (value == QLatin1String("prefer-dark"))
        return ColorScheme::dark;
    if (value == QLatin1String("prefer-light"))
        return ColorScheme::light;
    return ColorScheme::noPreference;
}

void DesktopColorScheme::readPortal()
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    // Parented to this object, so a pending call is freed along with it. The finished handler
    // deletes it sooner.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, portalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        // No portal, or one without the appearance group: GNOME or the palette decide.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        m_portal = fromPortalValue(reply.arguments().constFirst());
        refresh();
    });
}

void DesktopColorScheme::onPortalSettingChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    // SettingChanged carries group, key and value. Changes to any other setting are ignored.
    if (args.size() < 3 || args.at(0).toString() != appearanceGroup || args.at(1).toString() != colorSchemeKey)
        return;
    m_portal = fromPortalValue(args.at(2));
    refresh();
}

void DesktopColorScheme::readGnome()
{
    m_gnome = fromGnomeValue(m_gnomeSetting->stringValue());
}

void DesktopColorScheme::refresh()
{
    // Example: a portal with no preference and GNOME at prefer-dark gives dark. A portal answer of
    // light overrides GNOME's prefer-dark.
    const ColorScheme scheme = m_portal != ColorScheme::noPreference ? m_portal : m_gnome;
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit colorSchemeChanged(scheme);
}

} // namespace solvane
