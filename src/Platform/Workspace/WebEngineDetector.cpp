#include "Platform/Workspace/WebEngineDetector.h"

#include <QDir>
#include <QFileInfo>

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
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

bool WebEngineDetector::processShipsWebEngine(qint32 pid)
{
    return executableShipsWebEngine(executableOf(pid));
}

} // namespace solvane
