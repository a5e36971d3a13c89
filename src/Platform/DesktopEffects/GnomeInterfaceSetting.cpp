// GLib declares members named "signals"; keep Qt's keyword out of its way.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "Platform/DesktopEffects/GnomeInterfaceSetting.h"

namespace solvane {

namespace {
constexpr const char *schemaId = "org.gnome.desktop.interface";
} // namespace

std::unique_ptr<GnomeInterfaceSetting> GnomeInterfaceSetting::open(const char *key, std::function<void()> changed)
{
    // Each check returns nothing early, so g_settings_new is reached only for an installed schema
    // that has the key.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    // TRUE searches parent sources too; the schema is needed only to check the key and is released
    // before returning.
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema)
        return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    if (!hasKey)
        return nullptr;
    // The object takes the reference from g_settings_new and drops it in its destructor.
    return std::unique_ptr<GnomeInterfaceSetting>(
        new GnomeInterfaceSetting(g_settings_new(schemaId), QByteArray(key), std::move(changed)));
}

GnomeInterfaceSetting::GnomeInterfaceSetting(void *settings, QByteArray key, std::function<void()> changed)
    : m_settings(settings)
    , m_key(std::move(key))
    , m_changed(std::move(changed))
{
    // A detailed signal, e.g. "changed::enable-animations", so other keys of the schema do not
    // call back.
    const QByteArray signal = "changed::" + m_key;
    m_handler = g_signal_connect(m_settings, signal.constData(), G_CALLBACK(&GnomeInterfaceSetting::onChanged), this);
}

GnomeInterfaceSetting::~GnomeInterfaceSetting()
{
    // Disconnecting before the unref keeps GLib from calling onChanged with this object gone.
    g_signal_handler_disconnect(m_settings, m_handler);
    g_object_unref(m_settings);
}

QString GnomeInterfaceSetting::stringValue() const
{
    gchar *value = g_settings_get_string(static_cast<GSettings *>(m_settings), m_key.constData());
    const QString text = QString::fromUtf8(value);
    // g_settings_get_string hands back a newly allocated copy that the caller must free.
    g_free(value);
    return text;
}

bool GnomeInterfaceSetting::boolValue() const
{
    return g_settings_get_boolean(static_cast<GSettings *>(m_settings), m_key.constData());
}

// Static trampoline matching the signal's (settings, key, user data) arguments; self is the
// pointer given at connect time.
void GnomeInterfaceSetting::onChanged(void *, char *, void *self)
{
    const auto *setting = static_cast<GnomeInterfaceSetting *>(self);
    if (setting->m_changed)
        setting->m_changed();
}

} // namespace solvane
