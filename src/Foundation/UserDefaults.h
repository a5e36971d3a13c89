#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>

namespace solvane {

// Typed key-value settings. Values keep their types across restarts:
// booleans, 64-bit integers, doubles, strings, data and dictionaries of these.
// Main-thread object; implementations are not meant to be shared across threads.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;

    virtual QVariant object(const QString &key) const = 0;
    virtual void set(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual QStringList keys() const = 0;

    bool contains(const QString &key) const { return object(key).isValid(); }

    // Typed reads. A missing value or one of another type reads as the
    // fallback (nothing, for the optional forms).
    bool boolValue(const QString &key, bool fallback = false) const;
    qint64 integer(const QString &key, qint64 fallback = 0) const;
    double doubleValue(const QString &key, double fallback = 0) const;
    std::optional<bool> optionalBool(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QVariantMap> dictionary(const QString &key) const;

    void setBool(const QString &key, bool value) { set(key, QVariant(value)); }
    void setInteger(const QString &key, qint64 value) { set(key, QVariant(value)); }
    void setDouble(const QString &key, double value) { set(key, QVariant(value)); }
    void setString(const QString &key, const QString &value) { set(key, QVariant(value)); }
    void setData(const QString &key, const QByteArray &value) { set(key, QVariant(value)); }
    void setDictionary(const QString &key, const QVariantMap &value) { set(key, QVariant(value)); }

    // The user's own defaults, in the config directory
    // (~/.config/solvane/io.solvane.app.json).
    static std::shared_ptr<UserDefaults> standard();
};

// Settings file in the user's config directory, written through QSettings in a
// JSON format that records each value's type.
class SettingsUserDefaults final : public UserDefaults
{
public:
    // `filePath` empty: the standard location.
    explicit SettingsUserDefaults(const QString &filePath = {});

    QVariant object(const QString &key) const override;
    void set(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;

    void sync();
    QString fileName() const;

    static QSettings::Format jsonFormat();

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace solvane
