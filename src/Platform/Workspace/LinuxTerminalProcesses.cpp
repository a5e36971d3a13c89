#include "Platform/Workspace/LinuxTerminalProcesses.h"

#include "Foundation/Worker.h"

#include <QList>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <sys/sysmacros.h>

namespace solvane {

namespace {

QByteArray procPath(qint32 pid, const char *entry)
{
    return QByteArray("/proc/") + QByteArray::number(pid) + '/' + entry;
}

// A process as its status tells: the user ids it runs as (real,
// effective, saved, file system), and whether it still has its memory (one
// that is exiting has let it go, and reads nothing more).
struct ProcessStatus
{
    std::array<uid_t, 4> ids{};
    bool running = false;
};

std::optional<ProcessStatus> statusOf(const ProcFileSystem &system, qint32 pid)
{
    const auto status = system.read(procPath(pid, "status"));
    if (!status)
        return std::nullopt;
    std::optional<ProcessStatus> found;
    bool running = false;
    for (const QByteArray &line : status->split('\n')) {
        running = running || line.startsWith("VmSize:");
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        if (fields.size() != 4)
            return std::nullopt;
        found.emplace();
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            found->ids[size_t(i)] = uid_t(fields[i].toUInt(&ok));
            if (!ok)
                return std::nullopt;
        }
    }
    if (found)
        found->running = running;
    return found;
}

bool stillRunning(const ProcFileSystem &system, qint32 pid)
{
    const auto status = statusOf(system, pid);
    return status && status->running;
}

std::optional<std::array<uid_t, 4>> userIdsOf(const ProcFileSystem &system, qint32 pid)
{
    const auto status = statusOf(system, pid);
    return status ? std::optional<std::array<uid_t, 4>>(status->ids) : std::nullopt;
}

// Every id is this user's (a set-user-id program, `sudo`, `su`, a root
// shell have another among them).
bool allOurs(const ProcFileSystem &system, const std::array<uid_t, 4> &ids)
{
    const uid_t us = system.userId();
    return std::all_of(ids.begin(), ids.end(), [us](uid_t id) { return id == us; });
}

// One process as /proc/PID/stat gives it, to anyone.
struct ProcessStat
{
    qint32 pid = 0;
    QByteArray name; // the command name, at most 15 bytes
    char state = 0; // R, S, D, T, Z (exited, not yet waited for)...
    qint32 parent = 0;
    qint32 group = 0;
    qint32 session = 0;
    quint32 terminal = 0; // the controlling terminal, as the kernel encodes it
    qint32 foregroundGroup = 0; // of that terminal
    quint64 started = 0; // when, in clock ticks since boot: with the pid, which process it is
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
    process.state = fields[0].isEmpty() ? 0 : fields[0].front();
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
    if (fields.size() > 19)
        process.started = fields[19].toULongLong();
    return process;
}

std::optional<ProcessStat> statOf(const ProcFileSystem &system, qint32 pid)
{
    const auto stat = system.read(procPath(pid, "stat"));
    return stat ? parseStat(pid, *stat) : std::nullopt;
}

// The children of every thread of a process (readable for any process).
std::vector<qint32> childrenOf(const ProcFileSystem &system, qint32 pid)
{
    std::vector<qint32> children;
    const QByteArray tasks = procPath(pid, "task");
    const auto threads = system.list(tasks);
    if (!threads)
        return children;
    for (const QByteArray &thread : *threads) {
        const auto listed = system.read(tasks + '/' + thread + "/children");
        if (!listed)
            continue;
        for (const QByteArray &child : listed->trimmed().split(' ')) {
            bool ok = false;
            const qint32 id = child.toInt(&ok);
            if (ok && id > 0)
                children.push_back(id);
        }
    }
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

QByteArray fileName(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// What a process in front runs, as far as reading keys goes: a shell, whose
// builtin `read -s -n 6` reads a fixed number of keys unseen without line
// input, and whose line editor at its prompt turns echo and line input off
// too; or another program.
enum class Runs {
    program,
    // bash's readline, fish's editor, any line editor: Return taken raw.
    shell,
    // zsh's line editor keeps Return as typed but swaps it with line feed
    // (ICRNL with INLCR), which its own `read -s -k` does not.
    zsh,
    // Neither its executable nor its command line can be read: it may be
    // a shell reading keys unseen.
    unknown,
};

// Told by its executable, not by the name the kernel shows: a script run
// by its path is named after the script. Where the executable cannot be
// read (a program that forbids being looked into), by the interpreter its
// command line starts with, as the kernel puts it there for a script.
Runs whatRuns(const ProcFileSystem &system, qint32 pid)
{
    QByteArray name;
    QByteArray executable = system.link(procPath(pid, "exe"));
    if (executable.endsWith(" (deleted)")) // upgraded while it runs
        executable.chop(int(sizeof(" (deleted)") - 1));
    if (!executable.isEmpty()) {
        name = fileName(executable);
    } else if (const auto line = system.read(procPath(pid, "cmdline")); line && !line->isEmpty()) {
        name = fileName(line->left(line->indexOf('\0')));
        if (name.startsWith('-')) // a login shell
            name = name.mid(1);
    }
    if (name.isEmpty())
        return Runs::unknown;
    if (name == "zsh" || name == "zsh5")
        return Runs::zsh;
    static const char *const shells[] = {"bash", "sh", "dash", "ash", "busybox", "ksh", "ksh93", "mksh", "lksh", "fish"};
    for (const char *shell : shells) {
        if (name == shell)
            return Runs::shell;
    }
    return Runs::program;
}

// Whether a shell of this kind sets these line settings at its prompt.
bool atItsPrompt(Runs runs, const ProcFileSystem::Slave &settings)
{
    const bool returnAsTyped = settings.input & ICRNL;
    switch (runs) {
    case Runs::shell:
        return !returnAsTyped;
    case Runs::zsh:
        return !returnAsTyped || (settings.input & INLCR);
    case Runs::program:
    case Runs::unknown:
        break;
    }
    return false;
}

// The terminal's slave as the process `holder` names it: in its own mount
// namespace, where its /dev/pts may be another than ours.
QByteArray slavePath(qint32 holder, int index)
{
    return procPath(holder, "root/dev/pts/") + QByteArray::number(index);
}

bool holdsDevice(const ProcFileSystem &system, qint32 pid, const QByteArray &device)
{
    const QByteArray descriptors = procPath(pid, "fd");
    const auto names = system.list(descriptors);
    return names && std::any_of(names->begin(), names->end(), [&](const QByteArray &name) {
               return system.link(descriptors + '/' + name) == device;
           });
}

// A passphrase entry (`pinentry-curses`, `pinentry-tty`) holding the
// terminal `/dev/pts/index` (`terminal` encoded): started by an agent
// outside the terminal's session, it opens the device by name. One pass
// over every process's name; past the deadline, one may be there.
bool passphraseEntryHolds(const ProcFileSystem &system, int index, quint32 terminal, const Deadline &deadline)
{
    const auto entries = system.list("/proc");
    if (!entries)
        return true;
    const QByteArray device = QByteArray("/dev/pts/") + QByteArray::number(index);
    int looked = 0;
    for (const QByteArray &entry : *entries) {
        if (++looked % 32 == 0 && deadline.passed())
            return true;
        bool ok = false;
        const qint32 pid = entry.toInt(&ok);
        if (!ok || pid <= 0)
            continue;
        const auto name = system.read(procPath(pid, "comm"));
        if (!name || !name->startsWith("pinentry"))
            continue;
        const auto process = statOf(system, pid);
        if (process && (process->terminal == terminal || holdsDevice(system, pid, device)))
            return true;
    }
    return false;
}

// The slave's number from a master's fdinfo ("tty-index:\tN").
std::optional<int> slaveIndex(const ProcFileSystem &system, const QByteArray &fdinfo)
{
    const auto info = system.read(fdinfo);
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
std::optional<std::vector<int>> slavesOf(const ProcFileSystem &system, qint32 pid)
{
    const QByteArray descriptors = procPath(pid, "fd");
    const auto names = system.list(descriptors);
    if (!names)
        return std::nullopt;
    std::vector<int> slaves;
    for (const QByteArray &name : *names) {
        const QByteArray target = system.link(descriptors + '/' + name);
        if (target != "/dev/ptmx" && target != "/dev/pts/ptmx")
            continue;
        if (const auto index = slaveIndex(system, procPath(pid, "fdinfo/") + name))
            slaves.push_back(*index);
    }
    return slaves;
}

// The leader of a session the terminal `owner` started on a terminal that
// `onIt` accepts (encoded): its own child, or a little further down where
// the terminal starts it through a helper. Followed down from the terminal
// rather than over all of /proc: this runs at each press of the gesture key.
template<typename OnIt>
std::optional<ProcessStat> sessionLeaderBelow(const ProcFileSystem &system, qint32 owner, const OnIt &onIt)
{
    std::vector<qint32> below = childrenOf(system, owner);
    for (int depth = 0; depth < 3 && !below.empty(); ++depth) {
        std::vector<qint32> next;
        for (qint32 child : below) {
            auto process = statOf(system, child);
            if (process && process->terminal != 0 && onIt(process->terminal) && process->session == process->pid)
                return process;
            if (process && process->terminal == 0 && next.size() < 64) {
                const auto more = childrenOf(system, child);
                next.insert(next.end(), more.begin(), more.end());
            }
        }
        below = std::move(next);
    }
    return std::nullopt;
}

// The same, the leader last found looked at first.
std::optional<ProcessStat> sessionLeaderOn(const ProcFileSystem &system, qint32 owner, quint32 terminal,
                                           LinuxTerminalProcesses::SessionLeaders *leaders)
{
    using Leader = LinuxTerminalProcesses::SessionLeaders::Leader;
    if (const std::optional<Leader> known = leaders ? leaders->find(owner, terminal) : std::nullopt) {
        auto process = statOf(system, known->pid);
        if (process && process->started == known->started && process->terminal == terminal
            && process->session == process->pid)
            return process;
    }
    std::optional<ProcessStat> found = sessionLeaderBelow(system, owner, [terminal](quint32 on) { return on == terminal; });
    if (found && leaders)
        leaders->remember(owner, terminal, Leader{found->pid, found->started});
    return found;
}

// Whether what is typed on one slave of the terminal `owner` may be hidden
// from the screen, or be read by a program this user cannot see into.
// Without `search`, a passphrase entry that holds the slave from outside
// the terminal's session is not looked for. `depth`: how many terminals
// what is typed went through before this one.
bool slaveMayHideTyping(const ProcFileSystem &system, int index, qint32 owner, const Deadline *search,
                        LinuxTerminalProcesses::SessionLeaders *leaders, int depth = 0)
{
    const auto settings = system.slave(slavePath(owner, index));
    if (!settings)
        return true; // a slave of ours we cannot read
    const bool echo = settings->local & ECHO;
    const bool lineInput = settings->local & ICANON;
    // A line read without echo: what a password prompt sets.
    if (!echo && lineInput)
        return true;
    const auto entryHolds = [&](quint32 terminal) {
        return search && passphraseEntryHolds(system, index, terminal, *search);
    };

    // The session the terminal started on the slave, and its foreground
    // group.
    const quint32 terminal = encodedDevice(settings->device);
    const std::optional<ProcessStat> leader = sessionLeaderOn(system, owner, terminal, leaders);
    if (!leader || leader->foregroundGroup <= 0)
        return !echo && entryHolds(terminal); // no program of its own on it

    // A program in front that runs as another user (`sudo` and what it
    // starts, `su`, a root shell) reads what is typed out of this user's
    // sight. `sudo` runs its program on a terminal of its own and sets this
    // one raw, so nothing else here tells.
    const qint32 foreground = leader->foregroundGroup;
    int members = 0;
    bool onlyShells = true;
    bool shellsAtTheirPrompt = true;
    std::vector<ProcessStat> pending{*leader};
    if (foreground != leader->pid) {
        if (auto front = statOf(system, foreground))
            pending.push_back(std::move(*front)); // its group's leader, wherever it hangs
    }
    std::vector<qint32> seen;
    while (!pending.empty() && seen.size() < 512) {
        const ProcessStat process = std::move(pending.back());
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), process.pid) != seen.end())
            continue;
        seen.push_back(process.pid);
        // One that has exited reads nothing, and shows nothing it ran.
        const bool exited = process.state == 'Z' || process.state == 'X';
        if (process.terminal == terminal && process.group == foreground && !exited) {
            const auto status = statusOf(system, process.pid);
            if (!status) {
                if (system.exists(procPath(process.pid, "")))
                    return true; // there, but not to be read
            } else if (!allOurs(system, status->ids)) {
                return true;
            } else if (status->running) {
                const Runs runs = whatRuns(system, process.pid);
                // One exiting between the two reads has let its memory go,
                // and its executable and command line with it: it is what it
                // ran that cannot be told only if it still has its memory.
                if (runs != Runs::unknown || stillRunning(system, process.pid)) {
                    ++members;
                    onlyShells = onlyShells && runs != Runs::program;
                    shellsAtTheirPrompt = shellsAtTheirPrompt && atItsPrompt(runs, *settings);
                    // A program in front that runs a terminal of its own passes
                    // what is typed on to it (`sudo` runs its command on one,
                    // as `script` does): that terminal tells too. One whose
                    // descriptors cannot be listed though it runs as this user
                    // (it made itself unreadable, or runs with capabilities of
                    // its own) may hold one.
                    if (depth < 2) {
                        const auto inner = slavesOf(system, process.pid);
                        if (!inner && stillRunning(system, process.pid))
                            return true;
                        for (int each : inner ? *inner : std::vector<int>()) {
                            if (slaveMayHideTyping(system, each, process.pid, search, leaders, depth + 1))
                                return true;
                        }
                    }
                }
            }
        }
        for (qint32 child : childrenOf(system, process.pid)) {
            if (auto found = statOf(system, child))
                pending.push_back(std::move(*found));
        }
    }
    // A foreground group none of whose processes can be seen.
    if (members == 0)
        return true;
    if (echo)
        return false;
    // Raw mode without echo is what every line editor and full-screen
    // program sets (a shell's prompt, vim, nano, a REPL), and what a prompt
    // that echoes `*` itself sets too: nothing tells them apart. Only shells
    // in front are told: one that reads keys itself (`read -s -n 6`) leaves
    // the settings its line editor sets at its prompt.
    if (!lineInput && onlyShells && !shellsAtTheirPrompt)
        return true;
    // A passphrase entry draws over a program in front that waits for it
    // (gpg), with echo off; a shell alone in front is at its own prompt.
    return !onlyShells && entryHolds(terminal);
}

} // namespace

LinuxTerminalProcesses::LinuxTerminalProcesses(std::shared_ptr<const ProcFileSystem> system)
    : m_system(std::move(system))
{
}

bool LinuxTerminalProcesses::mayBeSecret(const ProcFileSystem &system, qint32 pid, const Deadline *search,
                                         SessionLeaders *leaders)
{
    if (pid <= 0)
        return false;
    // A terminal of another user (a root terminal on this user's screen):
    // its programs' prompts cannot be read, so they count as secret. It is
    // told as a terminal by the session it started on a pseudo-terminal.
    const auto ids = userIdsOf(system, pid);
    if (!ids) {
        // Gone; or there but hidden from us (/proc mounted with `hidepid`
        // shows each user only their own processes): a process of another
        // user, which may be a terminal.
        return system.processExists(pid);
    }
    if (!allOurs(system, *ids)) {
        // Its descriptors are not ours to list (unless we are root): the
        // sessions below it, which anyone can read, tell first.
        if (sessionLeaderBelow(system, pid, isPseudoTerminal))
            return true;
        const auto slaves = slavesOf(system, pid);
        return slaves && !slaves->empty();
    }
    const auto slaves = slavesOf(system, pid);
    if (!slaves)
        return false;
    return std::any_of(slaves->begin(), slaves->end(), [&](int index) { return slaveMayHideTyping(system, index, pid, search, leaders); });
}

auto LinuxTerminalProcesses::SessionLeaders::find(qint32 owner, quint32 terminal) const -> std::optional<Leader>
{
    std::lock_guard lock(m_mutex);
    const auto it = m_leaders.find({owner, terminal});
    return it != m_leaders.end() ? std::optional<Leader>(it->second) : std::nullopt;
}

void LinuxTerminalProcesses::SessionLeaders::remember(qint32 owner, quint32 terminal, Leader leader)
{
    std::lock_guard lock(m_mutex);
    // Bounded: terminals and their tabs come and go.
    if (m_leaders.size() >= 256)
        m_leaders.clear();
    m_leaders[{owner, terminal}] = leader;
}

bool LinuxTerminalProcesses::typingMayBeSecret(qint32 pid) const
{
    return mayBeSecret(*m_system, pid, nullptr, &m_leaders);
}

QCoro::Task<bool> LinuxTerminalProcesses::typingMayBeSecretSearched(qint32 pid, Deadline deadline) const
{
    // Every process is read: never on the event loop's thread. What the
    // worker reads stays alive in this frame until it is done; it is handed
    // over by plain pointers only.
    const std::shared_ptr<const ProcFileSystem> system = m_system;
    const ProcFileSystem *reading = system.get();
    const Deadline *bound = &deadline;
    SessionLeaders *leaders = &m_leaders;
    co_return co_await runOnWorker([reading, pid, bound, leaders] { return mayBeSecret(*reading, pid, bound, leaders); });
}

bool LinuxTerminalProcesses::runsTerminal(qint32 pid) const
{
    const ProcFileSystem &system = *m_system;
    if (pid <= 0)
        return false;
    const auto slaves = slavesOf(system, pid);
    if (!slaves)
        return false;
    return std::any_of(slaves->begin(), slaves->end(), [&](int index) {
        const auto device = system.device(slavePath(pid, index));
        return device && sessionLeaderOn(system, pid, encodedDevice(*device), &m_leaders);
    });
}

} // namespace solvane
