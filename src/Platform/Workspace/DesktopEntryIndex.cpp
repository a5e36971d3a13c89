/*
 * Builds an in-memory index of the application desktop entries found under the XDG data folders,
 * and matches a window's class names or executable to one of them. The constructor walks each
 * folder's applications tree in sorted order and derives each file's id from its relative path.
 * Only the first file with a given id is kept, so earlier folders win, and parseEntry turns each
 * file into an Entry. shared() keeps one index per process behind a mutex and rebuilds it when the
 * folder list or the folders' modification times change.
 */
#include "Platform/Workspace/DesktopEntryIndex.h"

#include "Foundation/RegularFile.h"

#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

namespace solvane {

namespace {

// The bytes of an entry file, read as data: a regular file (a link counts as
// what it points to, so a link to a device or a FIFO is refused) of at most
// `maxEntryFileSize` bytes.
std::optional<QByteArray> readEntryData(const QString &path)
{
    return RegularFile::read(path, DesktopEntryIndex::maxEntryFileSize);
}

// Only keys in the [Desktop Entry] group count, because every other header clears inMain. An
// unreadable file or one whose Type is not Application gives nullopt.
std::optional<DesktopEntryIndex::Entry> parseEntry(const QString &path, const QString &id,
                                                   const QStringList &nameKeys)
{
    const std::optional<QByteArray> data = readEntryData(path);
    if (!data)
        return std::nullopt;
    DesktopEntryIndex::Entry entry;
    entry.id = id;
    bool inMain = false;
    bool isApplication = false;
    // Starting past the last rank lets any listed name key with a non-empty value win first. A
    // later key replaces it only when it ranks better. With keys {Name[de], Name}, a file that has
    // Name and then Name[de] ends with the Name[de] value.
    int nameRank = int(nameKeys.size()); // lower is better; none found yet
    QTextStream stream(*data);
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
        // A line with no '=' or with an empty key is skipped.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Type"))
            isApplication = value == QLatin1String("Application");
        else if (const int rank = int(nameKeys.indexOf(key)); rank >= 0) {
            if (rank < nameRank && !value.isEmpty()) {
                entry.name = value;
                nameRank = rank;
            }
        }
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if ((key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden")) && value == QLatin1String("true"))
            entry.hidden = true;
        else if (key == QLatin1String("Exec")) {
            // First word that is not an environment assignment or "env".
            const auto words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // For Exec "env LANG=C \"/usr/bin/foo\" %U" the words env and LANG=C are passed over,
            // and exec becomes /usr/bin/foo once its quotes are removed.
            for (QString word : words) {
                word.remove(QLatin1Char('"'));
                if (word == QLatin1String("env") || word.contains(QLatin1Char('=')))
                    continue;
                entry.exec = word;
                break;
            }
        }
    }
    // Type is checked only after the whole group is read, so it may appear after the other keys.
    // If it appears more than once, the last one decides.
    if (!isApplication)
        return std::nullopt;
    return entry;
}

// The keys that name an entry for `locale` (lang_COUNTRY.ENCODING@MODIFIER),
// best first, as the desktop-entry rules match them.
QStringList nameKeysFor(const QString &locale)
{
    // For "de_DE.UTF-8@euro" the modifier is euro, the encoding is dropped, the language is de and
    // the country is DE. That gives Name[de_DE@euro], Name[de_DE], Name[de@euro], Name[de] and
    // then Name. An empty, C or POSIX locale gives only Name.
    QString rest = locale;
    QString modifier;
    if (const int at = rest.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const int dot = rest.indexOf(QLatin1Char('.')); dot >= 0)
        rest.truncate(dot);
    QString language = rest;
    QString country;
    if (const int underscore = rest.indexOf(QLatin1Char('_')); underscore >= 0) {
        language = rest.left(underscore);
        country = rest.mid(underscore + 1);
    }
    QStringList keys;
    const auto add = [&keys](const QString &localeName) {
        keys << QStringLiteral("Name[%1]").arg(localeName);
    };
    if (!language.isEmpty() && language != QLatin1String("C") && language != QLatin1String("POSIX")) {
        if (!country.isEmpty() && !modifier.isEmpty())
            add(language + QLatin1Char('_') + country + QLatin1Char('@') + modifier);
        if (!country.isEmpty())
            add(language + QLatin1Char('_') + country);
        if (!modifier.isEmpty())
            add(language + QLatin1Char('@') + modifier);
        add(language);
    }
    keys << QStringLiteral("Name");
    return keys;
}

QString baseName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(const QStringList &dataDirs, const QString &locale)
{
    const QStringList nameKeys = nameKeysFor(locale);
    QSet<QString> seen;
    // dataDirs lists the user's folder first, so a user entry hides a system entry with the same
    // id. The id is marked seen even when parsing fails, so a user file that is not an application
    // still hides the system one.
    for (const auto &dataDir : dataDirs) {
        const QString root = QDir(dataDir).filePath(QStringLiteral("applications"));
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext())
            paths << it.next();
        // Sorting fixes the order of m_entries regardless of the iterator's order, and match
        // returns the first hit in that order.
        paths.sort();
        for (const auto &path : paths) {
            // root/kde/foo.desktop becomes the id "kde-foo"; chop(8) drops the ".desktop" suffix
            // that the name filter required.
            QString id = QDir(root).relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            id.chop(8);
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (auto entry = parseEntry(path, id, nameKeys))
                m_entries.append(*entry);
        }
    }
}

QStringList DesktopEntryIndex::dataDirs()
{
    // The user folder comes first, then the system folders; each falls back to its standard
    // default when its variable is unset or empty.
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << home;
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    dirs << system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs;
}

QList<qint64> DesktopEntryIndex::folderStamp(const QStringList &dataDirs)
{
    // A folder's time changes when an entry is added, removed or renamed in
    // it; the data folder's when the applications folder itself appears.
    QList<qint64> stamp;
    for (const QString &dataDir : dataDirs) {
        for (const QString &path : {dataDir, QDir(dataDir).filePath(QStringLiteral("applications"))}) {
            const QFileInfo info(path);
            // A missing path stamps -1, so a folder that appears or disappears also changes the
            // list. Each data folder contributes exactly two slots in the same order, so the lists
            // compare slot by slot.
            stamp << (info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
        }
    }
    return stamp;
}

std::shared_ptr<const DesktopEntryIndex> DesktopEntryIndex::shared()
{
    static std::mutex mutex;
    static std::shared_ptr<const DesktopEntryIndex> index;
    static QList<qint64> stamp;
    static QStringList readDirs;
    // The folders are listed and stamped outside the lock; only the comparison and the rebuild are
    // serialized, so concurrent callers get one shared index.
    const QStringList dirs = dataDirs();
    const QList<qint64> now = folderStamp(dirs);
    std::lock_guard lock(mutex);
    // Read again once an application was installed or removed.
    if (!index || now != stamp || dirs != readDirs) {
        index = std::make_shared<const DesktopEntryIndex>(dirs, userMessagesLocale());
        stamp = now;
        readDirs = dirs;
    }
    // A caller keeps its index alive through the shared pointer even after a later call replaces
    // the cached one.
    return index;
}

// Returns the first non-empty variable. When all are empty the result is empty, and nameKeysFor
// then yields only Name.
QString DesktopEntryIndex::userMessagesLocale()
{
    // The variables in the order the C library consults them for messages.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Derives the id the same way the constructor does, without building an index. A file under
// ~/.local/share/applications/kde/foo.desktop becomes "kde-foo", while /tmp/foo.desktop becomes
// "foo". A relative path starting with ".." means the file lies outside that folder.
std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::readFile(const QString &path, const QStringList &dataDirs,
                                                                    const QString &locale)
{
    const QFileInfo info(path);
    QString id = info.fileName();
    // Inside an applications folder the id is the path below it, as the
    // index names it; elsewhere it is the file name.
    for (const QString &dataDir : dataDirs) {
        const QDir root(QDir(dataDir).filePath(QStringLiteral("applications")));
        const QString relative = root.relativeFilePath(info.absoluteFilePath());
        if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative)) {
            id = relative;
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            break;
        }
    }
    // A name that does not end in .desktop, or that is only ".desktop", gives nullopt.
    if (!id.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    id.chop(8);
    if (id.isEmpty())
        return std::nullopt;
    return parseEntry(info.absoluteFilePath(), id, nameKeysFor(locale));
}

// A linear scan; the constructor keeps ids unique, so at most one entry matches.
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
    // The filter keeps only non-empty names, with the class tried before the instance.
    const QStringList classes = QStringList{wmClass, wmClassInstance}.filter(QRegularExpression(QStringLiteral(".")));
    // The passes run in priority order: a StartupWMClass match on any entry beats an id match, and
    // an exact id beats a reverse-domain suffix for the same class name. Hidden entries take part
    // too.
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
            // For the id "org.gnome.gedit" the text after the last dot is "gedit", which matches
            // the class "gedit" ignoring case.
            const int dot = entry.id.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0 && entry.id.mid(dot + 1).compare(cls, Qt::CaseInsensitive) == 0)
                return &entry;
        }
    }
    if (!executable.isEmpty()) {
        const QString program = baseName(executable);
        for (const auto &entry : m_entries) {
            // Matches either the whole path or just the file name, so the executable
            // /usr/bin/gedit matches Exec "gedit".
            if (!entry.exec.isEmpty() && (entry.exec == executable || baseName(entry.exec) == program))
                return &entry;
        }
    }
    return nullptr;
}

// Falls back in order to the class, the instance and the executable's file name. With all three
// empty it returns an empty string.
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
