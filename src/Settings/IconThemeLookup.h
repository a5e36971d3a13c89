#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QStringList>
#include <memory>
#include <optional>

namespace solvane {

// Finds and reads application icons as icon themes lay them out: a theme's
// folders by size, the themes it inherits, then hicolor, then the unthemed
// pixmaps. Every file (theme indexes and icons alike) is read as data from a
// regular file of bounded size, so a planted FIFO or device is never opened
// and a huge file is never loaded. Reading blocks: `read` belongs on a worker
// thread, and may run on several at once.
class IconThemeLookup
{
public:
    struct Search
    {
        // Folders that hold themes, in order of preference.
        QStringList iconDirs;
        // The desktop's theme and its fallback; hicolor is always looked at
        // after them.
        QStringList themes;
        // Folders of icons that belong to no theme.
        QStringList pixmapDirs;
    };

    static constexpr qsizetype maxIconFileSize = 1024 * 1024;
    static constexpr qsizetype maxThemeIndexSize = 512 * 1024;
    // Larger images are refused unless their format can decode them scaled.
    static constexpr qint64 maxDecodedPixels = 4096 * 4096;

    explicit IconThemeLookup(Search search);

    // The desktop's icon theme and the standard folders. Main thread.
    static Search current();

    // The icon an entry's `Icon=` names (an absolute file or a theme name),
    // at most `pixelSize` square; a null image when there is none or it
    // cannot be read.
    QImage read(const QString &icon, int pixelSize) const;
    // The file `read` would decode for a theme name, if any.
    std::optional<QString> find(const QString &name, int pixelSize) const;

    // Decodes icon file data, scaled down to at most `pixelSize` square.
    static QImage decode(const QByteArray &data, int pixelSize);

private:
    struct Directory
    {
        enum class Type { fixed, scalable, threshold };
        QString path;
        int size = 0;
        int scale = 1;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;
        Type type = Type::threshold;

        bool matches(int pixelSize) const;
        int distance(int pixelSize) const;
    };
    struct Theme
    {
        QStringList roots;
        QList<Directory> directories;
        QStringList inherits;
    };

    std::shared_ptr<const Theme> theme(const QString &name) const;
    std::shared_ptr<const Theme> loadTheme(const QString &name) const;
    QStringList themeChain() const;
    std::optional<QString> findInTheme(const Theme &theme, const QString &name, int pixelSize) const;

    Search m_search;
    mutable QMutex m_mutex;
    mutable QHash<QString, std::shared_ptr<const Theme>> m_themes;
};

} // namespace solvane
