#include "Platform/Workspace/LinuxTerminalProcesses.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace solvane {

namespace {

// What a /proc link names, as the kernel gives it ("/dev/ptmx", "mnt:[4026531840]").
QByteArray linkTarget(const QByteArray &path)
{
    char buffer[256];
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return QByteArray();
    return QByteArray(buffer, int(length));
}

// A small /proc file whole, without Qt's buffering (this runs on the key path).
std::optional<QByteArray> readSmall(const QByteArray &path)
{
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
        if (length == 0 || content.size() > 65536)
            break;
        content.append(buffer, int(length));
    }
    ::close(fd);
    return content;
}

QByteArray procPath(qint32 pid, const char *entry)
{
    return QByteArray("/proc/") + QByteArray::number(pid) + '/' + entry;
}

// The user ids a process runs as (real, effective, saved, file system).
std::optional<std::array<uid_t, 4>> userIdsOf(qint32 pid)
{
    const auto status = readSmall(procPath(pid, "status"));
    if (!status)
        return std::nullopt;
    for (const QByteArray &line : status->split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        if (fields.size() != 4)
            return std::nullopt;
        std::array<uid_t, 4> ids{};
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            ids[size_t(i)] = uid_t(fields[i].toUInt(&ok));
            if (!ok)
                return std::nullopt;
        }
        return ids;
    }
    return std::nullopt;
}

// Every id is this user's (a set-user-id program, `sudo`, `su`, a root
// shell have another among them).
bool allOurs(const std::array<uid_t, 4> &ids)
{
    const uid_t us = ::getuid();
    for (uid_t id : ids) {
        if (id != us)
            return false;
    }
    return true;
}

// One process as /proc/PID/stat gives it, to anyone.
struct ProcessStat
{
    qint32 pid = 0;
    QByteArray name; // the command name, at most 15 bytes
    qint32 parent = 0;
    qint32 group = 0;
    qint32 session = 0;
    quint32 terminal = 0; // the controlling terminal, as the kernel encodes it
    qint32 foregroundGroup = 0; // of that terminal
};

std::optional<ProcessStat> parseStat(qint32 pid, const QByteArray &stat)
{
    // "PID (NAME) STATE PPID PGRP SESSION TTY_NR TPGID ...": the name may
    // hold spaces and parentheses, and ends at the last ')'.
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 6)
        return std::nullopt;
    ProcessStat process;
    process.pid = pid;
    process.name = stat.mid(open + 1, close - open - 1);
    bool ok[5] = {};
    process.parent = fields[1].toInt(&ok[0]);
    process.group = fields[2].toInt(&ok[1]);
    process.session = fields[3].toInt(&ok[2]);
    process.terminal = quint32(fields[4].toLongLong(&ok[3]));
    process.foregroundGroup = fields[5].toInt(&ok[4]);
    for (bool each : ok) {
        if (!each)
            return std::nullopt;
    }
    return process;
}

std::optional<ProcessStat> statOf(qint32 pid)
{
    const auto stat = readSmall(procPath(pid, "stat"));
    return stat ? parseStat(pid, *stat) : std::nullopt;
}

// The children of every thread of a process (readable for any process).
std::vector<qint32> childrenOf(qint32 pid)
{
    std::vector<qint32> children;
    const QByteArray tasks = procPath(pid, "task");
    DIR *directory = ::opendir(tasks.constData());
    if (!directory)
        return children;
    while (const dirent *entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const auto listed = readSmall(tasks + '/' + entry->d_name + "/children");
        if (!listed)
            continue;
        for (const QByteArray &child : listed->trimmed().split(' ')) {
            bool ok = false;
            const qint32 id = child.toInt(&ok);
            if (ok && id > 0)
                children.push_back(id);
        }
    }
    ::closedir(directory);
    return children;
}

// The kernel's encoding of a device number in /proc/PID/stat.
quint32 encodedDevice(dev_t device)
{
    const quint32 major = ::major(device);
    const quint32 minor = ::minor(device);
    return (minor & 0xff) | (major << 8) | ((minor & ~0xffu) << 12);
}

// Pseudo-terminal slaves have majors 136 to 143.
bool isPseudoTerminal(quint32 encoded)
{
    const quint32 major = (encoded >> 8) & 0xfff;
    return major >= 136 && major <= 143;
}

// Shells, whose `read -s -n N` hides a fixed number of keys without line
// input.
bool isShell(const ProcessStat &process)
{
    static const char *const shells[] = {"bash", "zsh", "ksh", "ksh93", "mksh", "ash", "dash", "sh", "busybox"};
    for (const char *shell : shells) {
        if (process.name == shell)
            return true;
    }
    return false;
}

// Whether `found` holds for an entry of the folder `path` (its hidden ones
// left out), read until one does; false when the folder cannot be read.
template<typename Found>
bool anyEntry(const char *path, Found found)
{
    DIR *directory = ::opendir(path);
    if (!directory)
        return false;
    bool any = false;
    while (!any) {
        const dirent *entry = ::readdir(directory);
        if (!entry)
            break;
        if (entry->d_name[0] != '.')
            any = found(entry->d_name);
    }
    ::closedir(directory);
    return any;
}

bool holdsDevice(qint32 pid, const QByteArray &device)
{
    const QByteArray descriptors = procPath(pid, "fd");
    return anyEntry(descriptors.constData(),
                    [&](const char *name) { return linkTarget(descriptors + '/' + name) == device; });
}

// A passphrase entry (`pinentry-curses`, `pinentry-tty`) holding the
// terminal `device` (`terminal` encoded): started by an agent outside the
// terminal's session, it opens the device by name. One pass over every
// process's name.
bool passphraseEntryHolds(const QByteArray &device, quint32 terminal)
{
    return anyEntry("/proc", [&](const char *entry) {
        bool ok = false;
        const qint32 pid = QByteArray(entry).toInt(&ok);
        if (!ok || pid <= 0)
            return false;
        const auto name = readSmall(procPath(pid, "comm"));
        if (!name || !name->startsWith("pinentry"))
            return false;
        const auto process = statOf(pid);
        return process && (process->terminal == terminal || holdsDevice(pid, device));
    });
}

// The slave's number from a master's fdinfo ("tty-index:\tN").
std::optional<int> slaveIndex(const QByteArray &fdinfo)
{
    const auto info = readSmall(fdinfo);
    if (!info)
        return std::nullopt;
    for (const QByteArray &line : info->split('\n')) {
        if (!line.startsWith("tty-index:"))
            continue;
        bool ok = false;
        const int index = line.mid(int(sizeof("tty-index:") - 1)).trimmed().toInt(&ok);
        if (ok && index >= 0)
            return index;
    }
    return std::nullopt;
}

// The slaves of the masters a process holds, by number.
std::optional<std::vector<int>> slavesOf(qint32 pid)
{
    const QByteArray descriptors = procPath(pid, "fd");
    DIR *directory = ::opendir(descriptors.constData());
    if (!directory)
        return std::nullopt;
    std::vector<int> slaves;
    while (const dirent *entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray target = linkTarget(descriptors + '/' + entry->d_name);
        if (target != "/dev/ptmx" && target != "/dev/pts/ptmx")
            continue;
        if (const auto index = slaveIndex(procPath(pid, "fdinfo/") + entry->d_name))
            slaves.push_back(*index);
    }
    ::closedir(directory);
    return slaves;
}

// The leader of the session the terminal `owner` started on its slave
// `terminal` (encoded): its own child, or a little further down where the
// terminal starts it through a helper. Followed down from the terminal
// rather than over all of /proc: this runs at each press of the gesture key.
std::optional<ProcessStat> sessionLeaderOn(qint32 owner, quint32 terminal)
{
    std::vector<qint32> below = childrenOf(owner);
    for (int depth = 0; depth < 3 && !below.empty(); ++depth) {
        std::vector<qint32> next;
        for (qint32 child : below) {
            auto process = statOf(child);
            if (process && process->terminal == terminal && process->session == process->pid)
                return process;
            if (process && process->terminal == 0 && next.size() < 64) {
                const auto more = childrenOf(child);
                next.insert(next.end(), more.begin(), more.end());
            }
        }
        below = std::move(next);
    }
    return std::nullopt;
}

// Whether a slave number of the process `pid` names a slave of our own
// /dev/pts: only where its mount namespace is ours.
bool sharesOurTerminals(qint32 pid)
{
    const QByteArray ownNamespace = linkTarget("/proc/self/ns/mnt");
    const QByteArray itsNamespace = linkTarget(procPath(pid, "ns/mnt"));
    return !ownNamespace.isEmpty() && ownNamespace == itsNamespace;
}

// Whether what is typed on one slave of the terminal `owner` may be hidden
// from the screen, or be read by a program this user cannot see into.
bool slaveMayHideTyping(int index, qint32 owner)
{
    const QByteArray device = QByteArray("/dev/pts/") + QByteArray::number(index);
    const int fd = ::open(device.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // a slave of ours we cannot read
    termios settings{};
    struct stat status{};
    const bool read = ::tcgetattr(fd, &settings) == 0 && ::fstat(fd, &status) == 0;
    ::close(fd);
    if (!read)
        return true;
    const bool echo = settings.c_lflag & ECHO;
    const bool lineInput = settings.c_lflag & ICANON;
    // A line read without echo: what a password prompt sets.
    if (!echo && lineInput)
        return true;

    // The session the terminal started on the slave, and its foreground
    // group.
    const quint32 terminal = encodedDevice(status.st_rdev);
    const std::optional<ProcessStat> leader = sessionLeaderOn(owner, terminal);
    if (!leader || leader->foregroundGroup <= 0)
        return !echo && passphraseEntryHolds(device, terminal); // no program of its own on it

    // A program in front that runs as another user (`sudo` and what it
    // starts, `su`, a root shell) reads what is typed out of this user's
    // sight. `sudo` runs its program on a terminal of its own and sets this
    // one raw, so nothing else here tells.
    const qint32 foreground = leader->foregroundGroup;
    int members = 0;
    bool onlyShells = true;
    std::vector<ProcessStat> pending{*leader};
    if (foreground != leader->pid) {
        if (auto front = statOf(foreground))
            pending.push_back(std::move(*front)); // its group's leader, wherever it hangs
    }
    std::vector<qint32> seen;
    while (!pending.empty() && seen.size() < 512) {
        const ProcessStat process = std::move(pending.back());
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), process.pid) != seen.end())
            continue;
        seen.push_back(process.pid);
        if (process.terminal == terminal && process.group == foreground) {
            const auto ids = userIdsOf(process.pid);
            if (!ids) {
                if (::access(procPath(process.pid, "").constData(), F_OK) == 0)
                    return true; // there, but not to be read
            } else {
                if (!allOurs(*ids))
                    return true;
                ++members;
                onlyShells = onlyShells && isShell(process);
            }
        }
        for (qint32 child : childrenOf(process.pid)) {
            if (auto found = statOf(child))
                pending.push_back(std::move(*found));
        }
    }
    // A foreground group none of whose processes can be seen.
    if (members == 0)
        return true;
    // Raw mode without echo is what every line editor and full-screen
    // program sets (a shell's prompt, vim, nano, a REPL), and what a prompt
    // that echoes `*` itself sets too: nothing tells them apart. Only a
    // shell that reads keys itself without echo while taking Return as typed
    // (`read -s -n 6`) is told: a shell's line editor takes Return raw.
    if (!echo && !lineInput && (settings.c_iflag & ICRNL) && onlyShells)
        return true;
    // A passphrase entry draws over a program in front that waits for it
    // (gpg), with echo off; a shell alone in front is at its own prompt.
    return !echo && !onlyShells && passphraseEntryHolds(device, terminal);
}

} // namespace

bool LinuxTerminalProcesses::typingMayBeSecret(qint32 pid) const
{
    if (pid <= 0)
        return false;
    // A terminal of another user (a root terminal on this user's screen):
    // its programs' prompts cannot be read, so they count as hidden. It is
    // told as a terminal by the session it started on a pseudo-terminal.
    const auto ids = userIdsOf(pid);
    if (!ids)
        return false; // gone, or not a process of ours to see
    if (!allOurs(*ids)) {
        for (qint32 child : childrenOf(pid)) {
            const auto process = statOf(child);
            if (process && process->session == process->pid && isPseudoTerminal(process->terminal))
                return true;
        }
        const auto slaves = slavesOf(pid);
        return slaves && !slaves->empty();
    }
    if (!sharesOurTerminals(pid))
        return false;
    const auto slaves = slavesOf(pid);
    if (!slaves)
        return false;
    for (int index : *slaves) {
        if (slaveMayHideTyping(index, pid))
            return true;
    }
    return false;
}

bool LinuxTerminalProcesses::runsTerminal(qint32 pid) const
{
    if (pid <= 0 || !sharesOurTerminals(pid))
        return false;
    const auto slaves = slavesOf(pid);
    if (!slaves)
        return false;
    for (int index : *slaves) {
        const QByteArray device = QByteArray("/dev/pts/") + QByteArray::number(index);
        struct stat status{};
        if (::stat(device.constData(), &status) == 0 && sessionLeaderOn(pid, encodedDevice(status.st_rdev)))
            return true;
    }
    return false;
}

} // namespace solvane
