/*
 * Resolves an icon name or absolute path to a decoded image no larger than a requested square.
 * `read` passes a name to `find`. `find` walks `themeChain`: the configured themes, each followed
 * depth first by what it inherits, with hicolor last. It asks `findInTheme` for a file in each
 * theme's folders, then tries the unthemed pixmap folders. Each theme's index.theme is parsed once
 * by `loadTheme` and kept in a mutex-guarded cache, so lookups on several threads reuse it. The
 * chosen file is read with a size cap and handed to `decode`, which bounds the decoding work.
 */
#include "Settings/IconThemeLookup.h"

#include "Foundation/RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdlib>
#include <limits>

namespace solvane {

namespace {

// Tried in this order in every folder, so a .png beats an .svg of the same name in the same
// folder.
const QStringList &iconExtensions()
{
    static const QStringList extensions{QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")};
    return extensions;
}

// A name that stays inside the folder it is joined to.
bool isPlainName(const QString &name)
{
    // Empty names, "." and ".." are refused, and so is anything with a slash, such as "../x" or
    // "a/b".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

// Accepts a relative subfolder such as "48x48/apps" from an index file; absolute paths and any
// path with a ".." part are refused.
bool isRelativeInside(const QString &path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && !parts.contains(QLatin1String(".."));
}

// Splits "Adwaita, hicolor," into ["Adwaita", "hicolor"]; blank items are dropped, so an empty
// value gives an empty list.
QStringList listValue(const QString &value)
{
    QStringList items;
    for (const QString &item : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items << trimmed;
    }
    return items;
}

using Sections = QHash<QString, QHash<QString, QString>>;

// Minimal INI reader: `[Name]` opens a section and `key=value` lines go into the current one.
// Blank lines, '#' comments, lines before the first section and lines with no key before '=' are
// skipped. A repeated key keeps its last value, and a repeated header resumes the same section.
Sections parseIndex(const QByteArray &data)
{
    Sections sections;
    QHash<QString, QString> *current = nullptr;
    QTextStream stream(data);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Taken again at every header, since adding a section may move earlier ones inside the
            // hash.
            current = &sections[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq <= 0)
            continue;
        current->insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return sections;
}

} // namespace

// Only unscaled folders can match exactly. With size 48 and threshold 2, a Threshold folder
// matches 46..50 and a Fixed one only 48.
bool IconThemeLookup::Directory::matches(int pixelSize) const
{
    if (scale != 1)
        return false;
    switch (type) {
    case Type::fixed: return size == pixelSize;
    case Type::scalable: return minSize <= pixelSize && pixelSize <= maxSize;
    case Type::threshold: return size - threshold <= pixelSize && pixelSize <= size + threshold;
    }
    return false;
}

// How far a folder lies from the request, 0 inside its range; `findInTheme` keeps the smallest.
// Example: a Fixed folder of size 32 at scale 2 is 64 px, so a request for 48 gives 16.
int IconThemeLookup::Directory::distance(int pixelSize) const
{
    const int wanted = pixelSize;
    switch (type) {
    case Type::fixed: return std::abs(size * scale - wanted);
    case Type::scalable:
        if (wanted < minSize * scale)
            return minSize * scale - wanted;
        if (wanted > maxSize * scale)
            return wanted - maxSize * scale;
        return 0;
    case Type::threshold:
        if (wanted < (size - threshold) * scale)
            return minSize * scale - wanted;
        if (wanted > (size + threshold) * scale)
            return wanted - maxSize * scale;
        return 0;
    }
    return 0;
}

IconThemeLookup::IconThemeLookup(Search search)
    : m_search(std::move(search))
{
}

// Qt resource paths are dropped from the theme search paths. The current and fallback theme names
// are kept without blanks or duplicates. A pixmaps folder is added under each generic data
// location.
IconThemeLookup::Search IconThemeLookup::current()
{
    Search search;
    for (const QString &dir : QIcon::themeSearchPaths()) {
        // Resources hold no installed icons.
        if (!dir.startsWith(QLatin1Char(':')))
            search.iconDirs << dir;
    }
    for (const QString &theme : {QIcon::themeName(), QIcon::fallbackThemeName()}) {
        if (!theme.isEmpty() && !search.themes.contains(theme))
            search.themes << theme;
    }
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        search.pixmapDirs << dir + QStringLiteral("/pixmaps");
    return search;
}

// A name that fails to load is cached as an empty Theme, so it is not looked for again.
std::shared_ptr<const IconThemeLookup::Theme> IconThemeLookup::theme(const QString &name) const
{
    {
        QMutexLocker lock(&m_mutex);
        if (auto found = m_themes.constFind(name); found != m_themes.constEnd())
            return *found;
    }
    // Read outside the lock; two threads may both read a theme once.
    auto loaded = loadTheme(name);
    QMutexLocker lock(&m_mutex);
    // QHash::insert replaces an entry another thread added meanwhile; either way the caller gets a
    // complete Theme.
    return *m_themes.insert(name, std::move(loaded));
}

// Every search folder holding a directory of this name becomes a root, in search order.
// index.theme is read from the first root where that read succeeds. A theme with no readable index
// keeps its roots but has no folders, so nothing is found in it.
std::shared_ptr<const IconThemeLookup::Theme> IconThemeLookup::loadTheme(const QString &name) const
{
    auto theme = std::make_shared<Theme>();
    if (!isPlainName(name))
        return theme;
    std::optional<QByteArray> index;
    for (const QString &dir : m_search.iconDirs) {
        const QString root = dir + QLatin1Char('/') + name;
        if (!QFileInfo(root).isDir())
            continue;
        theme->roots << root;
        if (!index)
            index = RegularFile::read(root + QStringLiteral("/index.theme"), maxThemeIndexSize);
    }
    if (!index)
        return theme;
    const Sections sections = parseIndex(*index);
    const auto header = sections.value(QStringLiteral("Icon Theme"));
    theme->inherits = listValue(header.value(QStringLiteral("Inherits")));
    // Scaled folders come after plain ones, so plain ones are searched first.
    QStringList paths = listValue(header.value(QStringLiteral("Directories")));
    paths << listValue(header.value(QStringLiteral("ScaledDirectories")));
    for (const QString &path : paths) {
        if (!isRelativeInside(path) || !sections.contains(path))
            continue;
        const auto keys = sections.value(path);
        bool sized = false;
        Directory directory;
        directory.path = path;
        directory.size = keys.value(QStringLiteral("Size")).toInt(&sized);
        // A missing, non-numeric or non-positive Size drops the folder.
        if (!sized || directory.size <= 0)
            continue;
        // Missing keys fall back to Scale 1, MinSize and MaxSize equal to Size, Threshold 2 and
        // Type Threshold. A Scale below 1 becomes 1, and an unknown Type counts as Threshold.
        directory.scale = qMax(1, keys.value(QStringLiteral("Scale"), QStringLiteral("1")).toInt());
        directory.minSize = keys.value(QStringLiteral("MinSize"), QString::number(directory.size)).toInt();
        directory.maxSize = keys.value(QStringLiteral("MaxSize"), QString::number(directory.size)).toInt();
        directory.threshold = keys.value(QStringLiteral("Threshold"), QStringLiteral("2")).toInt();
        const QString type = keys.value(QStringLiteral("Type"), QStringLiteral("Threshold"));
        directory.type = type == QLatin1String("Fixed")      ? Directory::Type::fixed
                         : type == QLatin1String("Scalable") ? Directory::Type::scalable
                                                             : Directory::Type::threshold;
        theme->directories << directory;
    }
    return theme;
}

QStringList IconThemeLookup::themeChain() const
{
    // Each theme, then what it inherits, depth first; hicolor last. A
    // bounded walk: index files may name each other in a circle.
    constexpr int maxThemes = 16;
    QStringList chain;
    QStringList pending = m_search.themes;
    // Example: themes [A], where A inherits [B, hicolor] and B inherits [A]. The chain becomes A,
    // B, hicolor: A is skipped the second time, and hicolor is held back for the end.
    while (!pending.isEmpty() && chain.size() < maxThemes) {
        const QString name = pending.takeFirst();
        if (chain.contains(name) || name == QLatin1String("hicolor"))
            continue;
        chain << name;
        pending = theme(name)->inherits + pending;
    }
    chain << QStringLiteral("hicolor");
    return chain;
}

// The first existing file in a folder whose size matches wins at once. Otherwise the smallest
// distance is kept, and on a tie the earlier file stays.
std::optional<QString> IconThemeLookup::findInTheme(const Theme &theme, const QString &name, int pixelSize) const
{
    std::optional<QString> closest;
    int closestDistance = std::numeric_limits<int>::max();
    for (const Directory &directory : theme.directories) {
        for (const QString &root : theme.roots) {
            for (const QString &extension : iconExtensions()) {
                const QString file = root + QLatin1Char('/') + directory.path + QLatin1Char('/') + name + extension;
                if (!RegularFile::exists(file))
                    continue;
                if (directory.matches(pixelSize))
                    return file;
                if (const int distance = directory.distance(pixelSize); distance < closestDistance) {
                    closestDistance = distance;
                    closest = file;
                }
            }
        }
    }
    return closest;
}

// The first theme with any candidate wins, even a poorly sized one, before later themes are tried.
// Pixmap folders are used only when no theme has the icon.
std::optional<QString> IconThemeLookup::find(const QString &name, int pixelSize) const
{
    if (!isPlainName(name))
        return std::nullopt;
    for (const QString &themeName : themeChain()) {
        if (auto file = findInTheme(*theme(themeName), name, pixelSize))
            return file;
    }
    for (const QString &dir : m_search.pixmapDirs) {
        for (const QString &extension : iconExtensions()) {
            const QString file = dir + QLatin1Char('/') + name + extension;
            if (RegularFile::exists(file))
                return file;
        }
    }
    return std::nullopt;
}

// An absolute path is used as given, with no lookup. An empty name or a non-positive size gives a
// null image before any file is touched.
QImage IconThemeLookup::read(const QString &icon, int pixelSize) const
{
    if (icon.isEmpty() || pixelSize <= 0)
        return {};
    std::optional<QString> file;
    if (QDir::isAbsolutePath(icon))
        file = icon;
    else
        file = find(icon, pixelSize);
    if (!file)
        return {};
    const std::optional<QByteArray> data = RegularFile::read(*file, maxIconFileSize);
    if (!data)
        return {};
    return decode(*data, pixelSize);
}

// The size is taken from the header first so the format can decode scaled. Example: a 1024x512
// image at 64 decodes as 64x32 when the format supports scaling. Without that support it is under
// maxDecodedPixels, so it decodes whole and is scaled afterwards.
QImage IconThemeLookup::decode(const QByteArray &data, int pixelSize)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize natural = reader.size();
    const QSize bound(pixelSize, pixelSize);
    // An unknown natural size skips these checks.
    if (natural.isValid() && (natural.width() > pixelSize || natural.height() > pixelSize)) {
        if (reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(natural.scaled(bound, Qt::KeepAspectRatio));
        else if (qint64(natural.width()) * natural.height() > maxDecodedPixels)
            return {};
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Catches formats without scaled decoding; the longer side ends at pixelSize.
    if (image.width() > pixelSize || image.height() > pixelSize)
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace solvane
