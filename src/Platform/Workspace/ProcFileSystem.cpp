/*
 * Thin wrappers over POSIX calls that read /proc, links, folders and pseudo-terminal slaves, each
 * turning a failure into an empty or absent result instead of an error. Every call opens and
 * closes its own descriptor, so no state is shared between calls and they may come in any order.
 */
#include "Platform/Workspace/ProcFileSystem.h"

#include <cerrno>

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace solvane {

std::optional<QByteArray> ProcFileSystem::read(const QByteArray &path) const
{
    // Without Qt's buffering: this runs on the key path.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray content;
    char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (length < 0) {
            ::close(fd);
            return std::nullopt;
        }
        // The size check comes before the append, so the limit is passed by at most one chunk:
        // sixteen 4096-byte reads make 65536, which is not over the limit, so a seventeenth is
        // kept (69632) and the next read is dropped.
        if (length == 0 || content.size() > 65536)
            break;
        content.append(buffer, int(length));
    }
    ::close(fd);
    return content;
}

QByteArray ProcFileSystem::link(const QByteArray &path) const
{
    char buffer[4096];
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
    // readlink neither ends the name with a NUL nor reports truncation, so a target filling the
    // whole buffer is treated as unreadable rather than cut short.
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return QByteArray();
    return QByteArray(buffer, int(length));
}

std::optional<std::vector<QByteArray>> ProcFileSystem::list(const QByteArray &path) const
{
    DIR *directory = ::opendir(path.constData());
    if (!directory)
        return std::nullopt;
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(directory)) {
        // The leading-dot test drops "." and ".." along with hidden names.
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    return names;
}

bool ProcFileSystem::exists(const QByteArray &path) const
{
    return ::access(path.constData(), F_OK) == 0;
}

std::optional<ProcFileSystem::Slave> ProcFileSystem::slave(const QByteArray &path) const
{
    // O_NOCTTY keeps the slave from becoming this process's controlling terminal, and O_NONBLOCK
    // stops the open from waiting on the line.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios settings{};
    struct stat status{};
    // Both reads use the descriptor, and it is closed before the result is checked, so it is
    // released on success and on failure alike.
    const bool read = ::tcgetattr(fd, &settings) == 0 && ::fstat(fd, &status) == 0;
    ::close(fd);
    if (!read)
        return std::nullopt;
    return Slave{settings.c_iflag, settings.c_lflag, status.st_rdev};
}

std::optional<dev_t> ProcFileSystem::device(const QByteArray &path) const
{
    struct stat status{};
    if (::stat(path.constData(), &status) != 0)
        return std::nullopt;
    return status.st_rdev;
}

// The pid > 0 test matters because kill with 0 or a negative pid addresses process groups rather
// than one process.
bool ProcFileSystem::processExists(qint32 pid) const
{
    // Signalling no one: refused for a process of another user, which is
    // there all the same.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

uid_t ProcFileSystem::userId() const
{
    return ::getuid();
}

} // namespace solvane
