#include "Platform/Workspace/LinuxTerminalPrompt.h"

#include <QByteArray>
#include <QFile>

#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace solvane {

namespace {

// What a /proc link names, as the kernel gives it ("/dev/ptmx", "mnt:[4026531840]").
QByteArray linkTarget(const QString &path)
{
    char buffer[256];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return QByteArray();
    return QByteArray(buffer, int(length));
}

// A line read from the terminal without echo: what a password prompt sets.
bool hidesLine(const QString &slave)
{
    const int fd = ::open(QFile::encodeName(slave).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios settings{};
    const bool read = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return read && !(settings.c_lflag & ECHO) && (settings.c_lflag & ICANON);
}

// The slave's number from a master's fdinfo ("tty-index:\tN").
std::optional<int> slaveIndex(const QString &fdinfo)
{
    QFile file(fdinfo);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray info = file.read(4096);
    for (const QByteArray &line : info.split('\n')) {
        if (!line.startsWith("tty-index:"))
            continue;
        bool ok = false;
        const int index = line.mid(int(sizeof("tty-index:") - 1)).trimmed().toInt(&ok);
        if (ok && index >= 0)
            return index;
    }
    return std::nullopt;
}

} // namespace

bool LinuxTerminalPrompt::awaitsHiddenLine(qint32 pid) const
{
    if (pid <= 0)
        return false;
    const QString process = QStringLiteral("/proc/") + QString::number(pid);
    // A slave number means a slave of the process's own /dev/pts: only
    // where that is ours too.
    const QByteArray ownNamespace = linkTarget(QStringLiteral("/proc/self/ns/mnt"));
    const QByteArray itsNamespace = linkTarget(process + QStringLiteral("/ns/mnt"));
    if (ownNamespace.isEmpty() || ownNamespace != itsNamespace)
        return false;
    // Read straight from the directory, no file status per entry: this runs
    // on the key path, for any application in front.
    const QString descriptors = process + QStringLiteral("/fd");
    DIR *directory = ::opendir(QFile::encodeName(descriptors).constData());
    if (!directory)
        return false;
    bool hidden = false;
    while (!hidden) {
        const dirent *entry = ::readdir(directory);
        if (!entry)
            break;
        const QString fd = QString::fromLatin1(entry->d_name);
        if (fd.startsWith(QLatin1Char('.')))
            continue;
        const QByteArray target = linkTarget(descriptors + QLatin1Char('/') + fd);
        if (target != "/dev/ptmx" && target != "/dev/pts/ptmx")
            continue;
        const auto index = slaveIndex(process + QStringLiteral("/fdinfo/") + fd);
        hidden = index && hidesLine(QStringLiteral("/dev/pts/") + QString::number(*index));
    }
    ::closedir(directory);
    return hidden;
}

} // namespace solvane
