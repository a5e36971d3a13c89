#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace solvane {

// Recognises applications that render with a bundled web engine from the
// files that ship beside their executable (the resource packs and V8
// snapshots of Chromium and Electron, the runtime of Gecko), or from the
// library of Qt's web engine in their process.
class WebEngineDetector
{
public:
    // Whether `directory` (the folder of an executable) holds such files.
    static bool directoryShipsWebEngine(const QString &directory);
    // Whether `executable` (an absolute path) lies beside such files.
    static bool executableShipsWebEngine(const QString &executable);
    // Whether a process whose /proc/PID/maps reads so has Qt's web engine
    // (QtWebEngine) loaded.
    static bool mapsShowWebEngine(QByteArrayView maps);
    // Either, for a running process; false when it no longer runs.
    static bool processShipsWebEngine(qint32 pid);
    // The same, with the process's maps already read.
    static bool processShipsWebEngine(qint32 pid, QByteArrayView maps);
    // /proc/PID/maps of a process; empty when it cannot be read.
    static QByteArray mapsOf(qint32 pid);
    // The absolute path of a process's executable; empty when unreadable.
    static QString executableOf(qint32 pid);
    // The program a process runs, as its desktop entry names it: the script
    // an interpreter was started for by the script's "#!" line (IDLE's
    // /usr/bin/idle under python3), else its executable.
    static QString programOf(qint32 pid);
};

} // namespace solvane
