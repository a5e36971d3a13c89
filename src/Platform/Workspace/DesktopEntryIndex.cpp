#include "Platform/Workspace/DesktopEntryIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

namespace solvane {

namespace {

std::optional<DesktopEntryIndex::Entry> parseEntry(const QString &path, const QString &id)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    DesktopEntryIndex::Entry entry;
    entry.id = id;
    bool inMain = false;
    bool isApplication = false;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Type"))
            isApplication = value == QLatin1String("Application");
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if ((key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden")) && value == QLatin1String("true"))
            entry.hidden = true;
        else if (key == QLatin1String("Exec")) {
            // First word that is not an environment assignment or "env".
            const auto words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (QString word : words) {
                word.remove(QLatin1Char('"'));
                if (word == QLatin1String("env") || word.contains(QLatin1Char('=')))
                    continue;
                entry.exec = word;
                break;
            }
        }
    }
    if (!isApplication)
        return std::nullopt;
    return entry;
}

QString baseName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(const QStringList &dataDirs)
{
    QSet<QString> seen;
    for (const auto &dataDir : dataDirs) {
        const QString root = QDir(dataDir).filePath(QStringLiteral("applications"));
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext())
            paths << it.next();
        paths.sort();
        for (const auto &path : paths) {
            QString id = QDir(root).relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            id.chop(8);
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (auto entry = parseEntry(path, id))
                m_entries.append(*entry);
        }
    }
}

std::shared_ptr<const DesktopEntryIndex> DesktopEntryIndex::shared()
{
    static std::once_flag once;
    static std::shared_ptr<const DesktopEntryIndex> index;
    std::call_once(once, [] {
        QStringList dirs;
        QString home = qEnvironmentVariable("XDG_DATA_HOME");
        if (home.isEmpty())
            home = QDir::homePath() + QStringLiteral("/.local/share");
        dirs << home;
        QString system = qEnvironmentVariable("XDG_DATA_DIRS");
        if (system.isEmpty())
            system = QStringLiteral("/usr/local/share:/usr/share");
        dirs << system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        index = std::make_shared<const DesktopEntryIndex>(dirs);
    });
    return index;
}

const DesktopEntryIndex::Entry *DesktopEntryIndex::find(const QString &id) const
{
    for (const auto &entry : m_entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

const DesktopEntryIndex::Entry *DesktopEntryIndex::match(const QString &wmClassInstance, const QString &wmClass,
                                                         const QString &executable) const
{
    const QStringList classes = QStringList{wmClass, wmClassInstance}.filter(QRegularExpression(QStringLiteral(".")));
    for (const auto &cls : classes) {
        for (const auto &entry : m_entries) {
            if (!entry.startupWMClass.isEmpty() && entry.startupWMClass.compare(cls, Qt::CaseInsensitive) == 0)
                return &entry;
        }
    }
    for (const auto &cls : classes) {
        for (const auto &entry : m_entries) {
            if (entry.id.compare(cls, Qt::CaseInsensitive) == 0)
                return &entry;
        }
        // Reverse-domain ids ("org.gnome.gedit" for the class "gedit").
        for (const auto &entry : m_entries) {
            const int dot = entry.id.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0 && entry.id.mid(dot + 1).compare(cls, Qt::CaseInsensitive) == 0)
                return &entry;
        }
    }
    if (!executable.isEmpty()) {
        const QString program = baseName(executable);
        for (const auto &entry : m_entries) {
            if (!entry.exec.isEmpty() && (entry.exec == executable || baseName(entry.exec) == program))
                return &entry;
        }
    }
    return nullptr;
}

QString DesktopEntryIndex::identifierFor(const QString &wmClassInstance, const QString &wmClass, const QString &executable) const
{
    if (const auto *entry = match(wmClassInstance, wmClass, executable))
        return entry->id;
    if (!wmClass.isEmpty())
        return wmClass;
    if (!wmClassInstance.isEmpty())
        return wmClassInstance;
    return baseName(executable);
}

} // namespace solvane
