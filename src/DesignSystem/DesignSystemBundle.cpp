/*
 * Locates the bundle's resource root once and builds paths to named files inside it, returning
 * nothing when a name is empty, contains a slash, or has no such file.
 */
#include "DesignSystem/DesignSystemBundle.h"

#include <QFileInfo>
#include <QtGlobal>

namespace solvane {

QString DesignSystemBundle::root()
{
    // Checked once, on the first call; later calls return the cached string without looking at
    // resources again.
    static const QString located = [] {
        const QString candidate = QStringLiteral(":/DesignSystem");
        if (!QFileInfo(candidate).isDir())
            qFatal("unable to find bundle named DesignSystem_DesignSystem");
        return candidate;
    }();
    return located;
}

std::optional<QString> DesignSystemBundle::path(const QString &name, const QString &ext)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString file = root() + QLatin1Char('/') + name + QLatin1Char('.') + ext;
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

} // namespace solvane
