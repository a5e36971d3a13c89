#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// An installed application as the privacy pane lists it: the identifier the
// screenshot exclusions compare, the name to show and the icon's name.
struct InstalledApplication
{
    QString id;
    QString name;
    QString icon;

    bool operator==(const InstalledApplication &) const = default;
};

// The installed applications. Main thread; nothing here blocks it.
class ApplicationDirectory
{
public:
    virtual ~ApplicationDirectory() = default;

    // The name of an application from the last reading of the list, or the
    // identifier itself when it is unknown (or nothing was read yet).
    virtual QString displayName(const QString &id) const = 0;
    // Every application that is shown to users, sorted by name; read away
    // from the main thread, and again after the applications changed.
    virtual QCoro::Task<QList<InstalledApplication>> applications() = 0;
    // An application described by a chosen file, read as data only (never
    // run); nothing when the file is not a readable application entry.
    virtual QCoro::Task<std::optional<InstalledApplication>> readEntryFile(QString path) = 0;
    // The picture an application's `icon` names, at most `pixelSize` square,
    // read away from the main thread; a null image when there is none.
    virtual QCoro::Task<QImage> icon(QString icon, int pixelSize) = 0;
};

} // namespace solvane
