// GLib declares members named "signals"; keep Qt's keyword out of its way.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "Platform/DesktopEffects/DesktopColorScheme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

#include <csignal>

using namespace solvane;

namespace {

// The settings portal as xdg-desktop-portal serves it: Read answers a
// variant inside a variant, SettingChanged carries one variant. Without a
// scheme it has no appearance settings and Read fails, as a portal without
// a settings backend does.
class FakeSettingsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakeSettingsPortal(std::optional<uint> scheme) : m_scheme(scheme)
    {
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-settings-portal")));
        registered = m_bus->isConnected()
                     && m_bus->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                              QDBusConnection::ExportAllSlots)
                     && m_bus->registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakeSettingsPortal() override
    {
        m_bus->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-settings-portal"));
    }

    // What Read answers from now on; nothing is sent.
    void setScheme(uint scheme) { m_scheme = scheme; }

    void change(const QString &group, const QString &key, uint scheme)
    {
        m_scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(scheme));
        m_bus->send(signal);
    }

    bool registered = false;

public slots:
    QDBusVariant Read(const QString &, const QString &)
    {
        if (!m_scheme) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*m_scheme)));
    }

private:
    std::unique_ptr<QDBusConnection> m_bus;
    std::optional<uint> m_scheme;
};

void setGnomeScheme(const char *value)
{
    GSettings *settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(settings, "color-scheme", value);
    g_object_unref(settings);
}

// Stops the process that owns the portal's name on this session's bus (the
// tests' private session: the desktop's portal, started there by an earlier
// test's read), so the fake can take the name. True once nobody owns it.
bool stopSessionPortal()
{
    const QString name = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    if (!bus->isServiceRegistered(name).value())
        return true;
    const uint pid = bus->servicePid(name).value();
    if (pid == 0 || pid == uint(QCoreApplication::applicationPid()) || ::kill(pid_t(pid), SIGTERM) != 0)
        return false;
    return QTest::qWaitFor([&] { return !bus->isServiceRegistered(name).value(); }, 10000);
}

bool settles(const DesktopColorScheme &scheme, ColorScheme expected)
{
    return QTest::qWaitFor([&] { return scheme.colorScheme() == expected; }, 3000);
}

} // namespace

// Portal first, GNOME's setting when the portal is missing or has no
// preference, followed live from both.
TEST(DesktopColorSchemeTest, PortalThenGnomeFollowedLive)
{
    // An in-process settings store, so the test changes nothing of the user's.
    qputenv("GSETTINGS_BACKEND", "memory");
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema)
        GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
    g_settings_schema_unref(schema);
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

    // The portal's name is taken before anything reads the colour scheme:
    // a read would otherwise start the desktop's own portal, which may take
    // the name while this test runs (slowly, on a busy machine). One that an
    // earlier test of this private session started is stopped first.
    ASSERT_TRUE(stopSessionPortal());
    FakeSettingsPortal portal(std::nullopt);
    ASSERT_TRUE(portal.registered);

    setGnomeScheme("prefer-dark");
    {
        // A portal without appearance settings: GNOME decides.
        DesktopColorScheme scheme;
        EXPECT_TRUE(settles(scheme, ColorScheme::dark));
        setGnomeScheme("default");
        EXPECT_TRUE(settles(scheme, ColorScheme::noPreference));
        setGnomeScheme("prefer-light");
        EXPECT_TRUE(settles(scheme, ColorScheme::light));
    }

    setGnomeScheme("prefer-dark");
    portal.setScheme(2);
    DesktopColorScheme scheme;
    QSignalSpy changes(&scheme, &ColorSchemePreference::colorSchemeChanged);
    EXPECT_TRUE(settles(scheme, ColorScheme::light)) << "the portal's light wins over GNOME's dark";

    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
    EXPECT_TRUE(settles(scheme, ColorScheme::dark)) << "portal without preference: GNOME's setting";

    const qsizetype before = changes.count();
    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 2);
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"), 2);
    EXPECT_EQ(scheme.colorScheme(), ColorScheme::dark) << "other settings are not the colour scheme";
    // The bus keeps the order: once the scheme's own later changes (dark,
    // which it already is, then light) have settled, the two above were
    // handled too, and they moved nothing.
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
    EXPECT_TRUE(settles(scheme, ColorScheme::light));
    EXPECT_EQ(changes.count(), before + 1) << "other settings are not the colour scheme";
    EXPECT_GE(changes.count(), 3);
}

#include "DesktopColorSchemeTest.moc"
