// GLib declares members named "signals"; keep Qt's keyword out of its way.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "Platform/DesktopEffects/DesktopMotionPreference.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>

namespace solvane {

namespace {
constexpr const char *gnomeSchema = "org.gnome.desktop.interface";
constexpr const char *gnomeKey = "enable-animations";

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

DesktopMotionPreference::DesktopMotionPreference(QObject *parent) : MotionPreference(parent)
{
    if (GSettings *settings = openGnomeSettings()) {
        m_settings = settings;
        m_handler = g_signal_connect(settings, "changed::enable-animations",
                                     G_CALLBACK(&DesktopMotionPreference::onGSettingsChanged), this);
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty()) {
        m_kdeglobals = config + QStringLiteral("/kdeglobals");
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

DesktopMotionPreference::~DesktopMotionPreference()
{
    if (m_settings) {
        g_signal_handler_disconnect(m_settings, m_handler);
        g_object_unref(m_settings);
    }
}

void DesktopMotionPreference::onGSettingsChanged(void *, char *, void *self)
{
    static_cast<DesktopMotionPreference *>(self)->refresh();
}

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
    return value <= 0.0;
}

void DesktopMotionPreference::refresh()
{
    bool reduce = false;
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toUpper();
    const std::optional<bool> kde = kdeReducesMotion(m_kdeglobals);
    if (kde && (desktop.contains("KDE") || !m_settings))
        reduce = *kde;
    else if (m_settings)
        reduce = !g_settings_get_boolean(static_cast<GSettings *>(m_settings), gnomeKey);
    if (reduce == m_reduce)
        return;
    m_reduce = reduce;
    emit reduceMotionChanged(reduce);
}

} // namespace solvane
