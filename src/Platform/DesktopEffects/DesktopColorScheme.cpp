// GLib declares members named "signals"; keep Qt's keyword out of its way.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "Platform/DesktopEffects/DesktopColorScheme.h"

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

constexpr const char *gnomeSchema = "org.gnome.desktop.interface";
constexpr const char *gnomeKey = "color-scheme";

GSettings *openGnomeSettings()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, gnomeSchema, TRUE);
    if (!schema)
        return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, gnomeKey);
    g_settings_schema_unref(schema);
    return hasKey ? g_settings_new(gnomeSchema) : nullptr;
}
} // namespace

DesktopColorScheme::DesktopColorScheme(QObject *parent) : ColorSchemePreference(parent)
{
    if (GSettings *settings = openGnomeSettings()) {
        m_settings = settings;
        m_handler = g_signal_connect(settings, "changed::color-scheme",
                                     G_CALLBACK(&DesktopColorScheme::onGSettingsChanged), this);
        readGnome();
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Any sender: naming the portal's service would make QtDBus look up
        // its owner with a blocking call. Only the portal uses this path.
        bus.connect(QString(), portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onPortalSettingChanged(QDBusMessage)));
        readPortal();
    }
    refresh();
}

DesktopColorScheme::~DesktopColorScheme()
{
    if (m_settings) {
        g_signal_handler_disconnect(m_settings, m_handler);
        g_object_unref(m_settings);
    }
}

ColorScheme DesktopColorScheme::fromPortalValue(const QVariant &value)
{
    QVariant inner = value;
    // Read answers a variant holding a variant; the signal one variant.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    if (!ok)
        return ColorScheme::noPreference;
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
    if (args.size() < 3 || args.at(0).toString() != appearanceGroup || args.at(1).toString() != colorSchemeKey)
        return;
    m_portal = fromPortalValue(args.at(2));
    refresh();
}

void DesktopColorScheme::readGnome()
{
    gchar *value = g_settings_get_string(static_cast<GSettings *>(m_settings), gnomeKey);
    m_gnome = fromGnomeValue(QString::fromUtf8(value));
    g_free(value);
}

void DesktopColorScheme::onGSettingsChanged(void *, char *, void *self)
{
    auto *scheme = static_cast<DesktopColorScheme *>(self);
    scheme->readGnome();
    scheme->refresh();
}

void DesktopColorScheme::refresh()
{
    const ColorScheme scheme = m_portal != ColorScheme::noPreference ? m_portal : m_gnome;
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit colorSchemeChanged(scheme);
}

} // namespace solvane
