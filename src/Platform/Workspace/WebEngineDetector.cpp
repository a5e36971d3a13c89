/*
 * Decides whether a process renders with a bundled web engine, in one of two ways: files beside
 * its executable (Chromium, Electron, Gecko), or the Qt web-engine library appearing in its /proc
 * maps. The executable path comes from /proc/PID/exe. programOf additionally resolves an
 * interpreter to the "#!" script it runs. processShipsWebEngine checks the files first and reads
 * the maps only when those fail; its second overload reuses maps the caller has already read.
 */
#include "Platform/Workspace/WebEngineDetector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace solvane {

bool WebEngineDetector::directoryShipsWebEngine(const QString &directory)
{
    if (directory.isEmpty())
        return false;
    const QDir dir(directory);
    auto has = [&dir](const char *name) { return QFileInfo::exists(dir.filePath(QString::fromLatin1(name))); };
    // Chromium and Electron
    if (has("v8_context_snapshot.bin") || has("snapshot_blob.bin") || has("chrome_100_percent.pak")
        || has("resources/app.asar") || (has("resources.pak") && has("icudtl.dat")))
        return true;
    // Gecko
    return has("libxul.so") || has("omni.ja");
}

bool WebEngineDetector::executableShipsWebEngine(const QString &executable)
{
    if (executable.isEmpty())
        return false;
    return directoryShipsWebEngine(QFileInfo(executable).absolutePath());
}

QString WebEngineDetector::executableOf(qint32 pid)
{
    if (pid <= 0)
        return {};
    // symLinkTarget is empty when the link cannot be read, as for a process of another user or one
    // that has ended, and every caller treats empty as unknown.
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

QString WebEngineDetector::programOf(qint32 pid)
{
    const QString executable = executableOf(pid);
    if (executable.isEmpty())
        return executable;
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return executable;
    // The command line is a list of NUL-terminated arguments, so the split also yields an empty
    // last element. Only the first 64 KB is read.
    const QList<QByteArray> arguments = file.read(64 * 1024).split('\0');
    // A "#!" line starts its interpreter with at most one option before the
    // script's path.
    for (qsizetype i = 1; i < std::min<qsizetype>(arguments.size(), 3); ++i) {
        // Only arguments 1 and 2 are tried. For "python3 /usr/bin/idle", argument 1 is absolute, a
        // regular file and starts with "#!", so /usr/bin/idle is returned. For "python3 -E
        // /usr/bin/idle", "-E" is skipped and argument 2 matches.
        const QString argument = QString::fromLocal8Bit(arguments[i]);
        if (!argument.startsWith(QLatin1Char('/')))
            continue;
        QFile script(argument);
        if (QFileInfo(argument).isFile() && script.open(QIODevice::ReadOnly) && script.read(2) == "#!")
            return argument;
    }
    return executable;
}

bool WebEngineDetector::mapsShowWebEngine(QByteArrayView maps)
{
    // Qt's web engine (Chromium inside a Qt library): its pages are drawn
    // by its helper processes and shown through the application's own.
    return maps.contains(QByteArrayView("/libQt6WebEngineCore.so")) || maps.contains(QByteArrayView("/libQt5WebEngineCore.so"));
}

QByteArray WebEngineDetector::mapsOf(qint32 pid)
{
    if (pid <= 0)
        return {};
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

bool WebEngineDetector::processShipsWebEngine(qint32 pid)
{
    // The maps, which can be large, are read only when the files beside the executable do not
    // already answer.
    if (executableShipsWebEngine(executableOf(pid)))
        return true;
    return mapsShowWebEngine(mapsOf(pid));
}

bool WebEngineDetector::processShipsWebEngine(qint32 pid, QByteArrayView maps)
{
    return executableShipsWebEngine(executableOf(pid)) || mapsShowWebEngine(maps);
}

} // namespace solvane
