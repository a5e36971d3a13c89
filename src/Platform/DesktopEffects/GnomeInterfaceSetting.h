#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace solvane {

// One key of GNOME's org.gnome.desktop.interface settings, followed live:
// opened only when the schema is installed and has the key, so a desktop
// without it reads as "not set" instead of aborting in GLib. Main thread.
class GnomeInterfaceSetting
{
public:
    // Nothing when the schema or the key is missing; `changed` is called
    // each time the key changes.
    static std::unique_ptr<GnomeInterfaceSetting> open(const char *key, std::function<void()> changed);
    ~GnomeInterfaceSetting();
    GnomeInterfaceSetting(const GnomeInterfaceSetting &) = delete;
    GnomeInterfaceSetting &operator=(const GnomeInterfaceSetting &) = delete;

    QString stringValue() const;
    bool boolValue() const;

private:
    GnomeInterfaceSetting(void *settings, QByteArray key, std::function<void()> changed);
    static void onChanged(void *settings, char *key, void *self);

    void *m_settings; // GSettings *
    QByteArray m_key;
    std::function<void()> m_changed;
    unsigned long m_handler = 0;
};

} // namespace solvane
