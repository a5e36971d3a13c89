/*
 * Keeps typed settings in a JSON file by registering a custom QSettings format whose read and
 * write callbacks convert each value to and from a one-key object naming its type. The constructor
 * makes the folder and file owner-only before opening QSettings, so the file is private before
 * anything is written. Every change is synced at once. The typed readers in UserDefaults accept a
 * value only when its stored type matches, and give the fallback or nothing otherwise.
 */
#include "Foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace solvane {

namespace {

// Each stored value is a one-key object naming its type, so a boolean stays a
// boolean and an integer stays an integer after the file is read back.
QJsonValue encode(const QVariant &value)
{
    // All integer widths go through toLongLong and are stored as decimal text, for example qint64
    // 5 becomes {"int": "5"}, so large 64-bit values do not pass through the JSON number, which is
    // a double.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonObject{{"bool", value.toBool()}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonObject{{"int", QString::number(value.toLongLong())}};
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonObject{{"double", value.toDouble()}};
    case QMetaType::QByteArray:
        // Base64 keeps arbitrary bytes within Latin-1 text.
        return QJsonObject{{"data", QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QVariantMap: {
        QJsonObject map;
        const auto source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map.insert(it.key(), encode(it.value()));
        return QJsonObject{{"dict", map}};
    }
    case QMetaType::QVariantList:
    // A QStringList is written as an array of strings, so it reads back as a QVariantList, not a
    // QStringList.
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const auto &item : value.toList())
            array.append(encode(item));
        return QJsonObject{{"array", array}};
    }
    // Every other type, QString included, is stored as its toString form; a type with no string
    // conversion is stored as an empty string.
    default:
        return QJsonObject{{"string", value.toString()}};
    }
}

QVariant decode(const QJsonValue &json)
{
    // Anything other than a one-key object, such as a bare number edited in by hand, decodes to an
    // invalid QVariant, which readJson then skips.
    const QJsonObject object = json.toObject();
    if (object.size() != 1)
        return {};
    const QString type = object.begin().key();
    const QJsonValue v = object.begin().value();
    if (type == QLatin1String("bool"))
        return v.toBool();
    if (type == QLatin1String("int")) {
        bool ok = false;
        // The integer comes back as qint64 (LongLong), the type that integer() accepts;
        // non-numeric text gives an invalid value.
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    if (type == QLatin1String("double"))
        return v.toDouble();
    if (type == QLatin1String("string"))
        return v.toString();
    if (type == QLatin1String("data"))
        return QByteArray::fromBase64(v.toString().toLatin1());
    if (type == QLatin1String("dict")) {
        QVariantMap map;
        const QJsonObject source = v.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            map.insert(it.key(), decode(it.value()));
        return map;
    }
    if (type == QLatin1String("array")) {
        QVariantList list;
        for (const auto &item : v.toArray())
            list.append(decode(item));
        return list;
    }
    // An unknown type name decodes to nothing rather than guessing a type.
    return {};
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    // An empty or blank file reads as no keys and counts as success, so the empty file that
    // makePrivate creates loads cleanly.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Returning false makes QSettings report a format error instead of loading partial data.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QVariant value = decode(it.value());
        // Skipping an undecodable entry keeps the readable ones instead of failing the whole file.
        if (value.isValid())
            map.insert(it.key(), value);
    }
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject root;
    for (auto it = map.begin(); it != map.end(); ++it)
        root.insert(it.key(), encode(it.value()));
    // Success only means that write did not return -1.
    return device.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) >= 0;
}

QString standardPath()
{
    // On Linux this is typically the ~/.config directory.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir + QStringLiteral("/solvane/io.solvane.app.json");
}

// Takes group and others' access away from `path` when it is ours and of
// the kind expected (a link is left alone).
void keepToOwner(const QByteArray &path, mode_t kind, mode_t mode)
{
    // lstat does not follow a link, so a link fails the kind check and is left alone. chmod runs
    // only when some group or other bit is set, for example a file at 0644 (0644 & 077 = 044)
    // becomes 0600.
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && (info.st_mode & S_IFMT) == kind && info.st_uid == ::geteuid()
        && (info.st_mode & 077) != 0)
        ::chmod(path.constData(), mode);
}

// The settings tell the account, the privacy level and the excluded
// applications: the file is readable by the user alone, and so is the
// folder a new one goes into. An existing folder is made private only where
// it is Solvane's own (the standard location); a folder named by the caller
// may be shared. QSettings replaces the file keeping its mode, so a file
// made 0600 before the first write stays 0600.
void makePrivate(const QString &path, bool ownFolder)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray encodedFolder = QFile::encodeName(folder);
    if (!QFileInfo::exists(folder)) {
        // Missing parents are made with the default mode. Only the final folder is created
        // owner-only, and the umask can only narrow that further.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(encodedFolder.constData(), S_IRWXU);
    } else if (ownFolder) {
        // A folder passed in by the caller keeps its mode, since others may share it.
        keepToOwner(encodedFolder, S_IFDIR, S_IRWXU);
    }
    const QByteArray encodedFile = QFile::encodeName(path);
    // O_EXCL creates the file only when it is absent, with mode 0600 from the start. If open fails
    // because the file exists, the existing file is tightened instead.
    const int fd = ::open(encodedFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        ::close(fd);
    else
        keepToOwner(encodedFile, S_IFREG, S_IRUSR | S_IWUSR);
}

} // namespace

bool UserDefaults::boolValue(const QString &key, bool fallback) const
{
    return optionalBool(key).value_or(fallback);
}

std::optional<bool> UserDefaults::optionalBool(const QString &key) const
{
    const QVariant value = object(key);
    // Only a genuine boolean counts: a stored integer 1 reads as nothing.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

qint64 UserDefaults::integer(const QString &key, qint64 fallback) const
{
    const QVariant value = object(key);
    // Stored integers decode as LongLong, so they are accepted here. A stored double gives the
    // fallback.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return fallback;
    }
}

double UserDefaults::doubleValue(const QString &key, double fallback) const
{
    const QVariant value = object(key);
    // Integers are also accepted and converted, for example a stored 3 reads as 3.0. A string
    // never is.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toDouble();
    default:
        return fallback;
    }
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant value = object(key);
    // No conversion is done: a stored number reads as nothing, not as its digits.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return std::nullopt;
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    return std::nullopt;
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    // One instance is shared by the whole process. It is created on the first call, and the
    // function-local static makes that initialisation happen once even when threads race.
    static auto defaults = std::make_shared<SettingsUserDefaults>();
    return defaults;
}

QSettings::Format SettingsUserDefaults::jsonFormat()
{
    // The static ensures the format is registered only once, however many instances are made.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

SettingsUserDefaults::SettingsUserDefaults(const QString &filePath)
{
    const QString path = filePath.isEmpty() ? standardPath() : filePath;
    // This must run before QSettings is created, so the file already exists at 0600 and keeps that
    // mode when QSettings replaces it. The folder is tightened only for the standard location.
    makePrivate(path, filePath.isEmpty());
    m_settings = std::make_unique<QSettings>(path, jsonFormat());
}

QVariant SettingsUserDefaults::object(const QString &key) const
{
    return m_settings->value(key);
}

void SettingsUserDefaults::set(const QString &key, const QVariant &value)
{
    // Setting an invalid QVariant deletes the key, so an invalid value is never encoded.
    if (!value.isValid()) {
        remove(key);
        return;
    }
    m_settings->setValue(key, value);
    // Written through at once: settings change rarely, and a crash right
    // after a change must not lose it.
    m_settings->sync();
}

void SettingsUserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    // Removals are written through immediately, the same as changes.
    m_settings->sync();
}

QStringList SettingsUserDefaults::keys() const
{
    return m_settings->allKeys();
}

void SettingsUserDefaults::sync()
{
    m_settings->sync();
}

QString SettingsUserDefaults::fileName() const
{
    return m_settings->fileName();
}

} // namespace solvane
