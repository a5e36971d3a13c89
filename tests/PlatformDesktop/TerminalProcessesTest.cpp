#include "Platform/Workspace/LinuxTerminalProcesses.h"
#include "Foundation/SteppingClock.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace solvane;

namespace {

// A /proc of a test's own making: each process's files and links as the
// kernel would give them, and the terminals' line settings.
class FakeProcFileSystem final : public ProcFileSystem
{
public:
    std::optional<QByteArray> read(const QByteArray &path) const override
    {
        const auto found = files.find(path);
        return found == files.end() ? std::nullopt : std::optional<QByteArray>(found->second);
    }
    QByteArray link(const QByteArray &path) const override
    {
        const auto found = links.find(path);
        return found == links.end() ? QByteArray() : found->second;
    }
    std::optional<std::vector<QByteArray>> list(const QByteArray &path) const override
    {
        if (path == "/proc")
            ++wholeListings;
        const QByteArray prefix = path + '/';
        std::set<QByteArray> names;
        const auto add = [&](const QByteArray &key) {
            if (key.startsWith(prefix))
                names.insert(key.mid(prefix.size()).split('/').front());
        };
        for (const auto &[key, value] : files)
            add(key);
        for (const auto &[key, value] : links)
            add(key);
        if (names.empty())
            return std::nullopt;
        return std::vector<QByteArray>(names.begin(), names.end());
    }
    bool exists(const QByteArray &path) const override
    {
        const QByteArray folder = path.endsWith('/') ? path : path + '/';
        const auto under = [&](const auto &map) {
            return std::any_of(map.begin(), map.end(), [&](const auto &each) { return each.first.startsWith(folder); });
        };
        return unreadable.count(path) || under(files) || under(links);
    }
    std::optional<Slave> slave(const QByteArray &path) const override
    {
        const auto found = slaves.find(path);
        return found == slaves.end() ? std::nullopt : std::optional<Slave>(found->second);
    }
    std::optional<dev_t> device(const QByteArray &path) const override
    {
        const auto found = slaves.find(path);
        return found == slaves.end() ? std::nullopt : std::optional<dev_t>(found->second.device);
    }
    bool processExists(qint32 pid) const override { return hidden.count(pid) || exists(procPath(pid)); }
    uid_t userId() const override { return us; }

    static QByteArray procPath(qint32 pid) { return "/proc/" + QByteArray::number(pid) + '/'; }

    std::map<QByteArray, QByteArray> files;
    std::map<QByteArray, QByteArray> links;
    std::map<QByteArray, Slave> slaves;
    // Folders that are there but cannot be read.
    std::set<QByteArray> unreadable;
    // Processes /proc does not show.
    std::set<qint32> hidden;
    uid_t us = 1000;
    mutable int wholeListings = 0;
};

// A made-up /proc answering as the one it copies; the ones below change
// one of its answers.
class ForwardingProcFileSystem : public ProcFileSystem
{
public:
    explicit ForwardingProcFileSystem(const FakeProcFileSystem &system)
        : fake(system)
    {
    }
    std::optional<QByteArray> read(const QByteArray &path) const override { return fake.read(path); }
    QByteArray link(const QByteArray &path) const override { return fake.link(path); }
    std::optional<std::vector<QByteArray>> list(const QByteArray &path) const override { return fake.list(path); }
    bool exists(const QByteArray &path) const override { return fake.exists(path); }
    std::optional<Slave> slave(const QByteArray &path) const override { return fake.slave(path); }
    std::optional<dev_t> device(const QByteArray &path) const override { return fake.device(path); }
    bool processExists(qint32 pid) const override { return fake.processExists(pid); }
    uid_t userId() const override { return fake.userId(); }

    mutable FakeProcFileSystem fake;
};

// Reads of the lists of a process's children.
class CountingProcFileSystem final : public ForwardingProcFileSystem
{
public:
    using ForwardingProcFileSystem::ForwardingProcFileSystem;
    std::optional<QByteArray> read(const QByteArray &path) const override
    {
        childrenReads += path.endsWith("/children");
        return fake.read(path);
    }

    mutable int childrenReads = 0;
};

constexpr int kSlave = 3;
const quint32 kSlaveDevice = (136u << 8) | kSlave; // as /proc/PID/stat encodes it

// One process of the made-up /proc.
struct Process
{
    qint32 pid;
    QByteArray executable; // empty: not to be read
    qint32 parent;
    qint32 group;
    qint32 session;
    bool onTheTerminal = true;
    qint32 foreground = 0; // of its terminal, for a session leader
    uid_t user = 1000;
    QByteArray commandLine = {};
    QByteArray kernelName = {}; // where not its executable's name
    char state = 'S'; // as its stat shows it; E: running, exiting, its memory let go
    quint64 started = 5000; // clock ticks after boot
    // Its real, effective, saved and file system user ids, where not all `user`.
    std::optional<std::array<uid_t, 4>> ids = {};
    // Its descriptors to be listed: not those of another user's process, nor
    // of one of ours that made itself unreadable.
    bool descriptorsListed = true;
};

void add(FakeProcFileSystem &system, const Process &p)
{
    const QByteArray at = FakeProcFileSystem::procPath(p.pid);
    const QByteArray name = !p.kernelName.isEmpty()   ? p.kernelName
                            : p.executable.isEmpty() ? QByteArray("prog")
                                                     : p.executable.mid(p.executable.lastIndexOf('/') + 1);
    system.files[at + "stat"] = QByteArray::number(p.pid) + " (" + name.left(15) + ") " + (p.state == 'E' ? 'R' : p.state) + ' '
                                + QByteArray::number(p.parent) + ' '
                                + QByteArray::number(p.group) + ' ' + QByteArray::number(p.session) + ' '
                                + QByteArray::number(p.onTheTerminal ? kSlaveDevice : 0) + ' '
                                + QByteArray::number(p.onTheTerminal ? (p.foreground ? p.foreground : -1) : -1)
                                + " 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " + QByteArray::number(p.started) + " 10000 200";
    system.files[at + "comm"] = name.left(15) + '\n';
    const std::array<uid_t, 4> ids = p.ids.value_or(std::array<uid_t, 4>{p.user, p.user, p.user, p.user});
    QByteArray uids;
    for (uid_t id : ids)
        uids += '\t' + QByteArray::number(id);
    system.files[at + "status"] = "Name:\t" + name + "\nUid:" + uids + "\n" + (p.state == 'S' ? "VmSize:\t10000 kB\n" : "");
    if (!p.executable.isEmpty())
        system.links[at + "exe"] = p.executable;
    if (p.descriptorsListed)
        system.links[at + "fd/0"] = p.onTheTerminal ? "/dev/pts/3" : "/dev/null";
    system.files[at + "cmdline"] = p.commandLine.isEmpty() ? p.executable + '\0' : p.commandLine;
    system.files[at + "task/" + QByteArray::number(p.pid) + "/children"];
    if (p.parent > 0) {
        QByteArray &children = system.files[FakeProcFileSystem::procPath(p.parent) + "task/" + QByteArray::number(p.parent) + "/children"];
        children += QByteArray::number(p.pid) + ' ';
    }
}

// A terminal (pid 100) holding the master of slave 3, set as `settings`
// says, with a shell (101) leading a session on it.
constexpr qint32 kTerminal = 100;
constexpr qint32 kShell = 101;

FakeProcFileSystem terminalWith(tcflag_t input, tcflag_t local)
{
    FakeProcFileSystem system;
    add(system, {kTerminal, "/usr/bin/xterm", 1, kTerminal, kTerminal, false});
    system.links["/proc/100/fd/0"] = "/dev/null";
    system.links["/proc/100/fd/4"] = "/dev/ptmx";
    system.files["/proc/100/fdinfo/4"] = "pos:\t0\nflags:\t0100002\nmnt_id:\t29\ntty-index:\t3\n";
    system.slaves["/proc/100/root/dev/pts/3"] = ProcFileSystem::Slave{input, local, makedev(136, kSlave)};
    return system;
}

// Line settings as each program sets them, measured on a real terminal.
struct Settings
{
    tcflag_t input;
    tcflag_t local;
};
constexpr tcflag_t kRawLocal = ISIG | IEXTEN;
constexpr Settings kReadline{IXON, kRawLocal}; // bash's and python's readline
constexpr Settings kZle{ICRNL | INLCR | IXON, kRawLocal}; // zsh's line editor
constexpr Settings kFishEditor{0, ISIG}; // fish's editor
constexpr Settings kReadKeys{ICRNL | IXON, kRawLocal}; // bash's `read -s -n 6`, zsh's `read -s -k 6`
constexpr Settings kPager{ICRNL | IXON, kRawLocal}; // less
constexpr Settings kEditor{0, 0}; // vim
constexpr Settings kHiddenLine{ICRNL | IXON, ICANON | kRawLocal}; // read -s, sudo, getpass
constexpr Settings kEchoedLine{ICRNL | IXON, ICANON | ECHO | kRawLocal}; // cat, a plain prompt

} // namespace

// A shell is known by the program it runs, whatever name the kernel shows
// (a script run by its path is named after the script), and is told at its
// line editor's prompt from reading keys unseen by the settings its own line
// editor sets. A foreground program, its executable, its settings: whether
// typing there may be secret.
TEST(TerminalProcessesTest, ShellsAreKnownByWhatTheyRunAndTheirPromptsByTheirLineEditors)
{
    struct Front
    {
        QByteArray executable;
        QByteArray commandLine = {};
        QByteArray kernelName = {};
        char state = 'S'; // E: exiting, its memory let go
    };
    const struct
    {
        const char *what;
        std::vector<Front> front; // the foreground job; none: the shell itself
        Settings settings;
        bool secret;
    } cases[] = {
        {"bash at its prompt", {}, kReadline, false},
        {"bash's read -s -n 6 typed at its prompt", {}, kReadKeys, true},
        {"zsh at its prompt", {{"/usr/bin/zsh"}}, kZle, false},
        {"zsh's read -s -k 6", {{"/usr/bin/zsh"}}, kReadKeys, true},
        {"fish at its prompt", {{"/usr/bin/fish"}}, kFishEditor, false},
        {"fish at its prompt, a command its prompt ran exited and not yet waited for",
         {{"/usr/bin/fish"}, {"", QByteArray(), {}, 'Z'}}, kFishEditor, false},
        {"fish at its prompt, a command its prompt ran exiting", {{"/usr/bin/fish"}, {"", QByteArray(), {}, 'E'}}, kFishEditor, false},
        {"a bash script run by its path: read -s -n 6", {{"/usr/bin/bash", QByteArray("/bin/bash\0./pin.sh\0", 19), "pin.sh"}}, kReadKeys, true},
        {"a script run by its path, its shell upgraded since", {{"/usr/bin/bash (deleted)", {}, "pin.sh"}}, kReadKeys, true},
        {"a script whose executable cannot be read, by its interpreter", {{"", QByteArray("/bin/sh\0./pin.sh\0", 17), "pin.sh"}}, kReadKeys, true},
        {"a login shell whose executable cannot be read", {{"", QByteArray("-zsh\0", 5)}}, kZle, false},
        {"a program whose executable and command line cannot be read", {{"", QByteArray()}}, kReadKeys, true},
        {"a dash script", {{"/usr/bin/dash"}}, kReadKeys, true},
        {"a loop of read -s -n 1 run by its path, piped through a shell", {{"/usr/bin/bash", {}, "stars.sh"}, {"/usr/bin/bash"}},
         kReadKeys, true},
        {"a pager", {{"/usr/bin/less"}}, kPager, false},
        {"an editor", {{"/usr/bin/vim.basic"}}, kEditor, false},
        {"a script's pager: a shell and a program in front", {{"/usr/bin/bash"}, {"/usr/bin/less"}}, kPager, false},
        {"a line read unseen", {{"/usr/bin/python3"}}, kHiddenLine, true},
        {"a line echoed", {{"/usr/bin/cat"}}, kEchoedLine, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcFileSystem system = terminalWith(c.settings.input, c.settings.local);
        const qint32 foreground = c.front.empty() ? kShell : 200;
        add(system, {kShell, "/usr/bin/bash", kTerminal, kShell, kShell, true, foreground});
        qint32 parent = kShell;
        for (size_t i = 0; i < c.front.size(); ++i) {
            const qint32 pid = 200 + qint32(i);
            add(system, {pid, c.front[i].executable, parent, 200, kShell, true, 0, 1000, c.front[i].commandLine, c.front[i].kernelName,
                         c.front[i].state});
            parent = pid;
        }
        const LinuxTerminalProcesses terminals(std::make_shared<FakeProcFileSystem>(system));
        EXPECT_EQ(terminals.typingMayBeSecret(kTerminal), c.secret);
        EXPECT_EQ(test::await(terminals.typingMayBeSecretSearched(kTerminal, Deadline())), c.secret);
    }
}

namespace {

// A made-up /proc in which one process exits while it is looked at: once its
// executable is asked for, it has let its memory go, and shows neither its
// executable nor its command line, nor its memory in its status.
class ExitsWhenLookedInto final : public ForwardingProcFileSystem
{
public:
    ExitsWhenLookedInto(const FakeProcFileSystem &system, qint32 pid)
        : ForwardingProcFileSystem(system)
        , at(FakeProcFileSystem::procPath(pid))
    {
    }
    QByteArray link(const QByteArray &path) const override
    {
        if (path == at + "exe") {
            fake.links.erase(path);
            fake.files[at + "cmdline"] = QByteArray();
            QByteArray &status = fake.files[at + "status"];
            status.truncate(status.indexOf("VmSize:"));
        }
        return fake.link(path);
    }

    const QByteArray at;
};

} // namespace

// A shell's prompt runs commands of its own (fish's runs `uname` and `git`)
// in the shell's group, on the terminal set as at the prompt: one of them
// exiting just as it is read is no program reading keys unseen. One that
// still runs and cannot be read may be.
TEST(TerminalProcessesTest, ACommandAPromptRanExitingAsItIsReadIsNoPromptOfItsOwn)
{
    FakeProcFileSystem system = terminalWith(kFishEditor.input, kFishEditor.local);
    add(system, {kShell, "/usr/bin/fish", kTerminal, kShell, kShell, true, kShell});
    add(system, {200, "/usr/bin/git", kShell, kShell, kShell});
    EXPECT_FALSE(LinuxTerminalProcesses(std::make_shared<ExitsWhenLookedInto>(system, 200)).typingMayBeSecret(kTerminal));
    EXPECT_FALSE(test::await(LinuxTerminalProcesses(std::make_shared<ExitsWhenLookedInto>(system, 200))
                                 .typingMayBeSecretSearched(kTerminal, Deadline())));

    system.links.erase("/proc/200/exe");
    system.files["/proc/200/cmdline"] = QByteArray();
    EXPECT_TRUE(LinuxTerminalProcesses(std::make_shared<FakeProcFileSystem>(system)).typingMayBeSecret(kTerminal))
        << "a command that still runs and cannot be read";
}

// Where the terminal's programs cannot be read, typing there counts as
// secret: a slave that cannot be opened, a program in front that is there
// but cannot be read, a foreground group none of whose processes can be
// seen, another user's process hidden from /proc. A process that is gone is
// no terminal.
TEST(TerminalProcessesTest, WhatCannotBeReadCountsAsSecret)
{
    const auto shellAtItsPrompt = [](qint32 foreground) {
        FakeProcFileSystem system = terminalWith(kReadline.input, kReadline.local);
        add(system, {kShell, "/usr/bin/bash", kTerminal, kShell, kShell, true, foreground});
        return system;
    };
    const auto secret = [](const FakeProcFileSystem &system, qint32 pid = kTerminal) {
        return LinuxTerminalProcesses(std::make_shared<FakeProcFileSystem>(system)).typingMayBeSecret(pid);
    };
    ASSERT_FALSE(secret(shellAtItsPrompt(kShell))) << "a shell at its prompt, all of it read";

    FakeProcFileSystem slaveUnread = shellAtItsPrompt(kShell);
    slaveUnread.slaves.clear();
    EXPECT_TRUE(secret(slaveUnread)) << "a slave of ours that cannot be read";

    // A script in front and the editor it started.
    FakeProcFileSystem frontUnread = shellAtItsPrompt(200);
    add(frontUnread, {200, "/usr/bin/vim.basic", kShell, 200, kShell});
    add(frontUnread, {201, "/usr/bin/vim.basic", 200, 200, kShell});
    ASSERT_FALSE(secret(frontUnread)) << "an editor in front";
    frontUnread.files.erase("/proc/201/status");
    EXPECT_TRUE(secret(frontUnread)) << "a program in front that is there but cannot be read";

    // The shell's job in front, its process not to be seen (gone from
    // /proc between two reads, or hidden).
    EXPECT_TRUE(secret(shellAtItsPrompt(300))) << "a foreground group of which no process can be seen";

    FakeProcFileSystem hidden = shellAtItsPrompt(kShell);
    hidden.hidden.insert(400);
    EXPECT_TRUE(secret(hidden, 400)) << "another user's process, hidden from /proc";
    EXPECT_FALSE(secret(hidden, 401)) << "a process that is gone";
}

// A program in front that runs a terminal of its own (`sudo` running its
// command on one, `script`) passes what is typed on: the program there
// tells, as if it were in front itself.
TEST(TerminalProcessesTest, ATerminalOfAProgramInFrontTellsToo)
{
    const struct
    {
        const char *what;
        Settings inner;
        uid_t user;
        bool secret;
    } cases[] = {
        {"its command reading a line unseen", kHiddenLine, 1000, true},
        {"its command of another user at a prompt", kReadline, 0, true},
        {"its command, a shell at its prompt", kReadline, 1000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // sudo (ours: the test's user is root) in front, with a master of
        // its own; its monitor leads a session on that terminal, the command
        // in front there.
        FakeProcFileSystem system = terminalWith(kEditor.input, kEditor.local);
        add(system, {kShell, "/usr/bin/bash", kTerminal, kShell, kShell, true, 200});
        add(system, {200, "/usr/bin/sudo", kShell, 200, kShell});
        system.links["/proc/200/fd/5"] = "/dev/ptmx";
        system.files["/proc/200/fdinfo/5"] = "tty-index:\t7\n";
        system.slaves["/proc/200/root/dev/pts/7"] = ProcFileSystem::Slave{c.inner.input, c.inner.local, makedev(136, 7)};
        Process monitor{201, "/usr/bin/sudo", 200, 201, 201, false, 202};
        add(system, monitor);
        add(system, {202, "/usr/bin/bash", 201, 202, 201, false, 0, c.user});
        // Both on slave 7, which the made-up stat encodes as 136:7.
        for (const char *pid : {"201", "202"}) {
            QByteArray &stat = system.files["/proc/" + QByteArray(pid) + "/stat"];
            const QList<QByteArray> fields = stat.split(' ');
            QList<QByteArray> changed = fields;
            changed[6] = QByteArray::number((136u << 8) | 7);
            changed[7] = "202";
            stat = changed.join(' ');
        }
        const LinuxTerminalProcesses terminals(std::make_shared<FakeProcFileSystem>(system));
        EXPECT_EQ(terminals.typingMayBeSecret(kTerminal), c.secret);
    }
}

// A program in front as a normal user sees it: one this user ran that runs
// as another (`sudo`, `su`, `doas`, `pkexec`, set-user-id: real id this
// user's, the others root's), whose executable and descriptors are root's;
// one of this user's whose descriptors cannot be listed (it made itself
// unreadable, or runs with capabilities of its own); one with a terminal of
// its own that cannot be read. Whatever the terminal's settings, typing
// there may be read out of this user's sight.
TEST(TerminalProcessesTest, AProgramInFrontThisUserCannotSeeIntoCountsAsSecret)
{
    constexpr std::array<uid_t, 4> setUserId{1000, 0, 0, 0};
    const struct
    {
        const char *what;
        QByteArray executable;
        QByteArray commandLine;
        std::optional<std::array<uid_t, 4>> ids;
        bool descriptorsListed;
        bool innerTerminal; // a master of its own, whose slave cannot be opened
        bool secret;
    } cases[] = {
        {"sudo -i", {}, QByteArray("sudo\0-i\0", 8), setUserId, false, false, true},
        {"su -", {}, QByteArray("su\0-\0", 5), setUserId, false, false, true},
        {"doas sh", {}, QByteArray("doas\0sh\0", 8), setUserId, false, false, true},
        {"pkexec bash", {}, QByteArray("pkexec\0bash\0", 12), setUserId, false, false, true},
        {"a set-user-id program that left its descriptors readable", "/usr/bin/newgrp", {}, setUserId, true, false, true},
        {"a program of this user", "/usr/bin/less", {}, std::nullopt, true, false, false},
        {"a program of this user whose descriptors cannot be listed", "/usr/bin/ping", {}, std::nullopt, false, false, true},
        {"a program of this user whose own terminal cannot be read", "/usr/bin/script", {}, std::nullopt, true, true, true},
    };
    for (const Settings settings : {kEchoedLine, kEditor}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (settings.local & ECHO ? ", line echoed" : ", set raw"));
            FakeProcFileSystem system = terminalWith(settings.input, settings.local);
            add(system, {kShell, "/usr/bin/bash", kTerminal, kShell, kShell, true, 200});
            Process front{200, c.executable, kShell, 200, kShell};
            front.commandLine = c.commandLine;
            front.kernelName = c.commandLine.left(c.commandLine.indexOf('\0'));
            front.ids = c.ids;
            front.descriptorsListed = c.descriptorsListed;
            add(system, front);
            if (c.ids) {
                // What it runs as root, on a terminal of its own (sudo's monitor
                // and the command), seen by anyone in their stat.
                add(system, {201, "", 200, 201, 201, false, 202, 0});
                add(system, {202, "", 201, 202, 201, false, 0, 0});
            }
            if (c.innerTerminal) {
                system.links["/proc/200/fd/5"] = "/dev/ptmx";
                system.files["/proc/200/fdinfo/5"] = "tty-index:\t7\n";
            }
            const LinuxTerminalProcesses terminals(std::make_shared<FakeProcFileSystem>(system));
            EXPECT_EQ(terminals.typingMayBeSecret(kTerminal), c.secret);
            EXPECT_EQ(test::await(terminals.typingMayBeSecretSearched(kTerminal, Deadline())), c.secret);
        }
    }
}

// A terminal of another user (a root terminal on this user's screen), as a
// normal user sees it: its descriptors are not to be listed, the stat of
// what runs below it is. It is told by the session it started on a
// pseudo-terminal, below it or below a helper it started; where its
// descriptors can be listed (as root), by the master it holds. Another
// user's program with no session on a pseudo-terminal below it is no
// terminal.
TEST(TerminalProcessesTest, ATerminalOfAnotherUserIsToldWithoutItsDescriptors)
{
    enum class Shell { below, belowAHelper, none };
    const struct
    {
        const char *what;
        Shell shell;
        bool descriptorsListed;
        bool secret;
    } cases[] = {
        {"its shell below it", Shell::below, false, true},
        {"its shell below a helper", Shell::belowAHelper, false, true},
        {"no session found below it, a master in its descriptors", Shell::none, true, true},
        {"another user's program with no terminal", Shell::none, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcFileSystem system;
        Process terminal{kTerminal, "/usr/bin/xterm", 1, kTerminal, kTerminal, false, 0, 0};
        terminal.descriptorsListed = c.descriptorsListed;
        add(system, terminal);
        if (c.descriptorsListed) {
            system.links["/proc/100/fd/4"] = "/dev/ptmx";
            system.files["/proc/100/fdinfo/4"] = "tty-index:\t3\n";
        }
        if (c.shell == Shell::below)
            add(system, {kShell, "/usr/bin/bash", kTerminal, kShell, kShell, true, kShell, 0});
        if (c.shell == Shell::belowAHelper) {
            add(system, {150, "/usr/libexec/helper", kTerminal, kTerminal, kTerminal, false, 0, 0});
            add(system, {kShell, "/usr/bin/bash", 150, kShell, kShell, true, kShell, 0});
        }
        // A program it started that leads a session of its own, on no terminal.
        add(system, {160, "/usr/bin/dbus-daemon", kTerminal, 160, 160, false, 0, 0});
        const LinuxTerminalProcesses terminals(std::make_shared<FakeProcFileSystem>(system));
        EXPECT_EQ(terminals.typingMayBeSecret(kTerminal), c.secret);
    }
}

namespace {

// A made-up /proc whose reads of a process's name spend the clock's time,
// as reads of every process on a busy machine do.
class SlowToRead final : public ForwardingProcFileSystem
{
public:
    SlowToRead(const FakeProcFileSystem &system, std::shared_ptr<SteppingClock> clock)
        : ForwardingProcFileSystem(system)
        , clock(std::move(clock))
    {
    }
    std::optional<QByteArray> read(const QByteArray &path) const override
    {
        if (path.endsWith("/comm"))
            clock->spend(std::chrono::milliseconds(1));
        return fake.read(path);
    }
    std::optional<std::vector<QByteArray>> list(const QByteArray &path) const override
    {
        if (path == "/proc" && !procListed)
            return std::nullopt;
        return fake.list(path);
    }

    std::shared_ptr<SteppingClock> clock;
    bool procListed = true;
};

} // namespace

// The search for a passphrase entry among every process ends at its
// deadline, or where /proc cannot be listed: one may be there, unread.
// Within it, a program in front with no entry holding its terminal is none.
TEST(TerminalProcessesTest, APassphraseEntrySearchCutShortCountsAsOne)
{
    FakeProcFileSystem system = terminalWith(kEditor.input, kEditor.local);
    add(system, {kShell, "/usr/bin/bash", kTerminal, kShell, kShell, true, 200});
    add(system, {200, "/usr/bin/gpg", kShell, 200, kShell});
    for (qint32 pid = 1000; pid < 1300; ++pid)
        add(system, {pid, "/usr/bin/sleep", 1, pid, pid, false});
    const struct
    {
        const char *what;
        std::chrono::milliseconds budget; // each process's name read spends 1 ms
        bool procListed;
        bool secret;
    } cases[] = {
        {"searched whole within its deadline", std::chrono::milliseconds(1000), true, false},
        {"its deadline passed after 100 of 300 processes", std::chrono::milliseconds(100), true, true},
        {"its deadline passed before it began", std::chrono::milliseconds(0), true, true},
        {"/proc not to be listed", std::chrono::milliseconds(1000), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto clock = std::make_shared<SteppingClock>();
        SlowToRead slow(system, clock);
        slow.procListed = c.procListed;
        const Deadline deadline(clock, c.budget);
        EXPECT_EQ(LinuxTerminalProcesses::mayBeSecret(slow, kTerminal, &deadline), c.secret);
        EXPECT_FALSE(LinuxTerminalProcesses::mayBeSecret(slow, kTerminal, nullptr)) << "not searched";
    }
}

// A passphrase entry that an agent started outside the terminal's session
// is found only by looking at every process: never at a press of the key,
// only when the answer is awaited.
TEST(TerminalProcessesTest, APassphraseEntryIsLookedForAmongAllProcessesOnlyWhenAwaited)
{
    const auto withFront = [](const QByteArray &front, bool passphraseEntry) {
        FakeProcFileSystem system = terminalWith(kEditor.input, kEditor.local);
        add(system, {kShell, "/usr/bin/bash", kTerminal, kShell, kShell, true, 200});
        add(system, {200, front, kShell, 200, kShell});
        for (qint32 pid = 1000; pid < 1300; ++pid)
            add(system, {pid, "/usr/bin/sleep", 1, pid, pid, false});
        if (passphraseEntry) {
            add(system, {2000, "/usr/bin/gpg-agent", 1, 2000, 2000, false});
            add(system, {2001, "/usr/bin/pinentry-curses", 2000, 2000, 2000, false});
            system.links["/proc/2001/fd/0"] = "/dev/pts/3";
        }
        return system;
    };
    for (const bool entry : {false, true}) {
        SCOPED_TRACE(entry ? "gpg in front, pinentry-curses holding the terminal" : "vim in front");
        auto system = std::make_shared<FakeProcFileSystem>(withFront(entry ? "/usr/bin/gpg" : "/usr/bin/vim.basic", entry));
        const LinuxTerminalProcesses terminals(system);
        EXPECT_FALSE(terminals.typingMayBeSecret(kTerminal));
        EXPECT_EQ(system->wholeListings, 0) << "every process read at a press";
        EXPECT_EQ(test::await(terminals.typingMayBeSecretSearched(kTerminal, Deadline())), entry);
        EXPECT_EQ(system->wholeListings, 1);
    }
}

// The session on a terminal is looked for below the terminal once, and at
// later presses its leader is read alone while it still leads it: the same
// process (its number and start time) leading a session on that terminal.
TEST(TerminalProcessesTest, TheSessionOnATerminalIsLookedForOnceWhileItsLeaderLeadsIt)
{
    const auto atPrompt = [] {
        FakeProcFileSystem system = terminalWith(kReadline.input, kReadline.local);
        add(system, {kShell, "/usr/bin/bash", kTerminal, kShell, kShell, true, kShell});
        return system;
    };
    auto system = std::make_shared<CountingProcFileSystem>(atPrompt());
    const LinuxTerminalProcesses terminals(system);
    EXPECT_FALSE(terminals.typingMayBeSecret(kTerminal));
    EXPECT_TRUE(terminals.runsTerminal(kTerminal));
    const int firstReads = system->childrenReads;
    system->childrenReads = 0;
    EXPECT_FALSE(terminals.typingMayBeSecret(kTerminal));
    EXPECT_TRUE(terminals.runsTerminal(kTerminal));
    // The shell's own children are still read; the terminal's are not.
    EXPECT_LT(system->childrenReads, firstReads);
    EXPECT_EQ(system->childrenReads, 1);

    // The terminal's next session: `su` in front, another user's. The
    // leader last found is gone, or its number now names another process,
    // whether in another session or leading one on a terminal of the same
    // number elsewhere (another /dev/pts).
    const struct
    {
        const char *name;
        std::optional<Process> formerLeader;
    } cases[] = {
        {"the leader gone", std::nullopt},
        {"its number another process's in another session", Process{kShell, "/usr/bin/bash", 1, 300, 300, false}},
        {"its number leading a session on a terminal of the same number", Process{kShell, "/usr/bin/bash", 1, kShell, kShell, true, kShell, 1000, {}, {}, 'S', 9000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProcFileSystem next = terminalWith(kEditor.input, kEditor.local);
        add(next, {102, "/usr/bin/bash", kTerminal, 102, 102, true, 103});
        add(next, {103, "/usr/bin/su", 102, 103, 102, true, 0, 0});
        if (c.formerLeader)
            add(next, *c.formerLeader);
        system->fake = next;
        EXPECT_TRUE(terminals.typingMayBeSecret(kTerminal));
        EXPECT_TRUE(terminals.runsTerminal(kTerminal));
        system->fake = atPrompt();
        EXPECT_FALSE(terminals.typingMayBeSecret(kTerminal));
    }
}

namespace {

// A shell run on a terminal this process holds, as a terminal emulator runs
// one: leading a session whose controlling terminal is the slave.
class ShellOnTerminal
{
public:
    ShellOnTerminal(const std::vector<const char *> &command, const QString &home)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[64] = {};
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0)
            return;
        // Everything the child needs, made before the fork.
        std::vector<QByteArray> arguments(command.begin(), command.end());
        std::vector<char *> argv;
        for (QByteArray &each : arguments)
            argv.push_back(each.data());
        argv.push_back(nullptr);
        QByteArray homeVariable = "HOME=" + home.toLocal8Bit();
        QByteArray path = "PATH=/usr/bin:/bin";
        QByteArray term = "TERM=xterm";
        char *environment[] = {homeVariable.data(), path.data(), term.data(), nullptr};
        const QByteArray folder = home.toLocal8Bit();
        m_pid = ::fork();
        if (m_pid == 0) {
            // As a terminal starts its shell: no signal blocked or ignored.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signal = 1; signal < NSIG; ++signal)
                ::signal(signal, SIG_DFL);
            ::setsid();
            const int slave = ::open(name, O_RDWR); // the session's terminal from now on
            if (slave < 0 || ::chdir(folder.constData()) != 0)
                ::_exit(127);
            for (int fd = 0; fd < 3; ++fd)
                ::dup2(slave, fd);
            ::execve(argv[0], argv.data(), environment);
            ::_exit(127);
        }
    }
    ~ShellOnTerminal()
    {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }

    bool started() const { return m_pid > 0; }

    void type(const QByteArray &keys) const { (void)!::write(m_master, keys.constData(), size_t(keys.size())); }

    // What it drew is read and dropped, so it never waits to draw more.
    void drain() const
    {
        char buffer[4096];
        pollfd ready{m_master, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) && ::read(m_master, buffer, sizeof buffer) > 0) {
        }
    }

    bool echoes() const
    {
        termios settings{};
        return ::tcgetattr(m_master, &settings) != 0 || (settings.c_lflag & ECHO);
    }

    // Whether `holds` comes true within `ms`, the shell drawing meanwhile.
    bool within(int ms, const std::function<bool()> &holds) const
    {
        for (int waited = 0; waited < ms; waited += 20) {
            drain();
            if (holds())
                return true;
            ::usleep(20000);
        }
        return false;
    }

private:
    int m_master = -1;
    pid_t m_pid = -1;
};

} // namespace

// The shells themselves on a terminal this process holds: at each one's
// prompt (its line editor) typing is not secret; at its own `read -s -n`, or
// a script run by its path reading keys unseen, it is.
TEST(TerminalProcessesTest, TheShellsThemselvesAtTheirPromptsAndReadingKeysUnseen)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const auto script = [&](const char *name, const QByteArray &body) {
        QFile file(home.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/bash\n" + body + "\n");
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    };
    // A home set up as a user's is: in one without startup files, zsh run
    // by anyone but root shows its new-user menu instead of its prompt.
    ASSERT_TRUE(QFile(home.filePath(QStringLiteral(".zshrc"))).open(QIODevice::WriteOnly));
    script("pin.sh", "read -r -s -n 6 -p 'PIN: ' pin");
    script("stars.sh", "while read -r -s -n 1 c; do printf '*'; done");
    const struct
    {
        const char *shell;
        std::vector<const char *> command;
        const char *typed; // at its prompt; none: the prompt itself
        bool secret;
    } cases[] = {
        {"bash", {"/usr/bin/bash", "--norc", "--noprofile", "-i"}, nullptr, false},
        {"bash", {"/usr/bin/bash", "--norc", "--noprofile", "-i"}, "read -s -n 6\r", true},
        {"bash", {"/usr/bin/bash", "--norc", "--noprofile", "-i"}, "./pin.sh\r", true},
        {"zsh", {"/usr/bin/zsh", "-f", "-i"}, nullptr, false},
        {"zsh", {"/usr/bin/zsh", "-i"}, nullptr, false},
        {"zsh", {"/usr/bin/zsh", "-f", "-i"}, "read -s -k 6\r", true},
        {"zsh", {"/usr/bin/zsh", "-f", "-i"}, "./stars.sh\r", true},
        {"fish", {"/usr/bin/fish", "--no-config"}, nullptr, false},
        {"fish", {"/usr/bin/fish", "--no-config"}, "./pin.sh\r", true},
    };
    const LinuxTerminalProcesses terminals(std::make_shared<ProcFileSystem>());
    const qint32 us = qint32(::getpid());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.shell) + (c.typed ? std::string(" running ") + c.typed : std::string(" at its prompt")));
        if (!QFile::exists(QString::fromLocal8Bit(c.command.front()))) {
            ADD_FAILURE() << c.shell << " is not installed (scripts/install-deps installs it)";
            continue;
        }
        ShellOnTerminal shell(c.command, home.path());
        ASSERT_TRUE(shell.started());
        // Its line editor is up once it stops the terminal's echo.
        ASSERT_TRUE(shell.within(10000, [&] { return !shell.echoes(); })) << "no prompt";
        if (c.typed) {
            shell.type(c.typed);
            EXPECT_TRUE(shell.within(10000, [&] { return terminals.typingMayBeSecret(us); }));
        } else {
            // Still not, a while later (a line editor may set the terminal in steps).
            EXPECT_FALSE(shell.within(500, [&] { return terminals.typingMayBeSecret(us); }));
        }
    }
}

// A terminal holds the master side of its pseudo-terminal; a password prompt
// running in it turns echo off and keeps line input on. This process plays
// the terminal: it holds a master and sets the slave as each program would.
TEST(LinuxTerminalProcessesTest, AHiddenLinePromptIsEchoOffWithLineInputOn)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const struct
    {
        const char *program;
        bool echo;
        bool lineInput;
        bool hidden;
    } cases[] = {
        {"a shell's line, echoed", true, true, false},
        {"sudo, read -s, getpass", false, true, true},
        {"raw mode: an editor, tmux, an ssh session", false, false, false},
        {"echo without line input", true, false, false},
    };
    const LinuxTerminalProcesses prompts(std::make_shared<ProcFileSystem>());
    for (const auto &c : cases) {
        termios settings{};
        ASSERT_EQ(::tcgetattr(slave, &settings), 0);
        settings.c_lflag = c.echo ? (settings.c_lflag | ECHO) : (settings.c_lflag & ~tcflag_t(ECHO));
        settings.c_lflag = c.lineInput ? (settings.c_lflag | ICANON) : (settings.c_lflag & ~tcflag_t(ICANON));
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &settings), 0);
        EXPECT_EQ(prompts.typingMayBeSecret(qint32(::getpid())), c.hidden) << c.program;
    }
    // The prompt is the terminal's: another process, none at all.
    EXPECT_FALSE(prompts.typingMayBeSecret(qint32(::getppid())));
    EXPECT_FALSE(prompts.typingMayBeSecret(0));
    ::close(slave);
    ::close(master);
    EXPECT_FALSE(prompts.typingMayBeSecret(qint32(::getpid()))) << "no terminal held";
}

namespace {

constexpr uid_t nobody = 65534;

// In a child process playing a terminal: the master of a new
// pseudo-terminal, its slave's name in `name`. The child exits where none
// opens.
int openMasterInChild(char (&name)[64])
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
        ::_exit(1);
    return master;
}

// A pseudo-terminal this test process holds as its terminal would.
struct HeldTerminal
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    int slave = -1;
    char name[64] = {};

    HeldTerminal()
    {
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
            return;
        slave = ::open(name, O_RDWR | O_NOCTTY);
    }
    ~HeldTerminal()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    bool ok() const { return slave >= 0; }

    // Line settings as a program sets them.
    bool set(bool echo, bool lineInput, bool returnAsTyped) const
    {
        termios settings{};
        if (::tcgetattr(slave, &settings) != 0)
            return false;
        settings.c_lflag = echo ? (settings.c_lflag | ECHO) : (settings.c_lflag & ~tcflag_t(ECHO));
        settings.c_lflag = lineInput ? (settings.c_lflag | ICANON) : (settings.c_lflag & ~tcflag_t(ICANON));
        settings.c_iflag = returnAsTyped ? (settings.c_iflag | ICRNL) : (settings.c_iflag & ~tcflag_t(ICRNL));
        return ::tcsetattr(slave, TCSANOW, &settings) == 0;
    }
};

// A program run on a terminal, in a child process: named `name`, it either
// starts a session with the terminal `device` as its own (a shell, `sudo`
// in front) or only holds it open (an agent's `pinentry-curses`), and turns
// to another user when told. Only async-signal-safe calls in the child.
class Program
{
public:
    Program(const char *name, const char *device, bool ownSession)
    {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            ::prctl(PR_SET_NAME, name);
            if (ownSession)
                ::setsid();
            // Without O_NOCTTY a session leader takes the terminal as its own,
            // its group in front.
            const int fd = ::open(device, O_RDWR | (ownSession ? 0 : O_NOCTTY));
            char step = fd >= 0 ? 'r' : 'x';
            for (;;) {
                if (::write(up[1], &step, 1) != 1 || ::read(down[0], &step, 1) != 1)
                    ::_exit(0);
                if (step == 'u')
                    step = ::setresgid(nobody, nobody, nobody) == 0 && ::setresuid(nobody, nobody, nobody) == 0 ? 'r' : 'x';
            }
        }
        ::close(down[0]);
        ::close(up[1]);
        m_down = down[1];
        m_up = up[0];
        m_ready = answer();
    }
    ~Program()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_down >= 0)
            ::close(m_down);
        if (m_up >= 0)
            ::close(m_up);
    }
    bool ready() const { return m_ready; }
    pid_t pid() const { return m_pid; }
    // Runs as nobody from now on, as `sudo`'s program runs as root.
    bool becomeAnotherUser()
    {
        const char step = 'u';
        return ::write(m_down, &step, 1) == 1 && answer();
    }

private:
    bool answer()
    {
        char said = 0;
        return ::read(m_up, &said, 1) == 1 && said == 'r';
    }

    pid_t m_pid = -1;
    int m_down = -1;
    int m_up = -1;
    bool m_ready = false;
};

} // namespace

// What the kernel still tells where the line settings do not: who is in
// front on the terminal, who else holds it. Each case plays one program on a
// terminal this process holds, and says whether typing there may be unseen.
TEST(LinuxTerminalProcessesTest, ProgramsOfAnotherUserAndPassphraseEntriesCountAsHiddenPrompts)
{
    const LinuxTerminalProcesses prompts(std::make_shared<ProcFileSystem>());
    const qint32 terminal = qint32(::getpid());
    const struct
    {
        const char *program;
        const char *front; // the session's program, in front; none: no session
        const char *holder; // a program outside the session holding the terminal
        bool echo, lineInput, returnAsTyped;
        bool hidden;
    } cases[] = {
        // Raw mode without echo: a shell's line editor, vim, nano, a REPL,
        // and a prompt echoing `*` itself all look alike.
        {"a shell at its prompt (its line editor takes Return raw)", "bash", nullptr, false, false, false, false},
        {"a pager reading keys unseen", "less", nullptr, false, false, true, false},
        {"a program echoing its line", "cat", nullptr, true, true, true, false},
        {"gpg in front, its agent's pinentry-curses holding the terminal", "gpg", "pinentry-curses", false, false, false, true},
        {"pinentry-tty holding a terminal with no session", nullptr, "pinentry-tty", false, false, true, true},
        {"an editor in front, another program holding the terminal", "vim", "gpg-agent", false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        HeldTerminal held;
        ASSERT_TRUE(held.ok());
        std::optional<Program> front, holder;
        if (c.front) {
            front.emplace(c.front, held.name, true);
            ASSERT_TRUE(front->ready());
        }
        if (c.holder) {
            holder.emplace(c.holder, held.name, false);
            ASSERT_TRUE(holder->ready());
        }
        ASSERT_TRUE(held.set(c.echo, c.lineInput, c.returnAsTyped));
        // A passphrase entry outside the session is found only by a search.
        EXPECT_EQ(prompts.typingMayBeSecret(terminal), c.hidden && !c.holder);
        EXPECT_EQ(test::await(prompts.typingMayBeSecretSearched(terminal, Deadline())), c.hidden);
    }

    if (::getuid() != 0) {
        // As a normal user meets it: `su`, set-user-id, run by this user and
        // asking for its password, its real id this user's and its
        // descriptors root's; the line settings then set to tell nothing.
        if (::access("/usr/bin/su", X_OK) != 0)
            GTEST_SKIP() << "no su to run";
        HeldTerminal held;
        ASSERT_TRUE(held.ok());
        const pid_t su = ::fork();
        ASSERT_GE(su, 0);
        if (su == 0) {
            ::setsid();
            const int fd = ::open(held.name, O_RDWR); // its terminal from now on
            for (int each = 0; each < 3 && fd >= 0; ++each)
                ::dup2(fd, each);
            ::execl("/usr/bin/su", "su", "-c", "true", nullptr);
            ::_exit(127);
        }
        // Up once it runs as root.
        const QByteArray status = "/proc/" + QByteArray::number(su) + "/status";
        bool setUserId = false;
        for (int i = 0; i < 500 && !setUserId; ++i) {
            const auto read = ProcFileSystem().read(status);
            setUserId = read && read->contains("Uid:\t" + QByteArray::number(::getuid()) + "\t0\t");
            if (!setUserId)
                ::usleep(10000);
        }
        EXPECT_TRUE(setUserId) << "su did not start";
        for (const bool raw : {false, true}) {
            SCOPED_TRACE(raw ? "set raw" : "echo and line input on");
            ASSERT_TRUE(held.set(!raw, !raw, !raw));
            EXPECT_TRUE(prompts.typingMayBeSecret(terminal));
        }
        ::kill(su, SIGKILL);
        ::waitpid(su, nullptr, 0);
        return;
    }
    // `sudo` in front, line settings that tell nothing (it sets this
    // terminal raw and reads on one of its own): its user does.
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "set raw" : "echo and line input on");
        HeldTerminal held;
        ASSERT_TRUE(held.ok());
        Program sudo("sudo", held.name, true);
        ASSERT_TRUE(sudo.ready());
        ASSERT_TRUE(held.set(!raw, !raw, !raw));
        EXPECT_FALSE(prompts.typingMayBeSecret(terminal)) << "as this user";
        ASSERT_TRUE(sudo.becomeAnotherUser());
        EXPECT_TRUE(prompts.typingMayBeSecret(terminal)) << "as another user";
    }
}

// A terminal of another user on this user's screen (a root terminal): what
// runs in it cannot be read, so it counts as a hidden prompt. Another user's
// program that started no session on a pseudo-terminal is not a terminal.
TEST(LinuxTerminalProcessesTest, ATerminalOfAnotherUserCountsAsAHiddenPrompt)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "a process of another user needs a test run as root";
    const LinuxTerminalProcesses prompts(std::make_shared<ProcFileSystem>());
    int toTerminal[2];
    ASSERT_EQ(::pipe(toTerminal), 0);
    // The terminal: holds a master, starts a shell's session on its slave,
    // then runs as nobody.
    const pid_t terminal = ::fork();
    if (terminal == 0) {
        ::close(toTerminal[0]);
        char name[64];
        openMasterInChild(name); // held until the terminal exits
        const pid_t shell = ::fork();
        if (shell == 0) {
            ::setsid();
            ::open(name, O_RDWR);
            ::prctl(PR_SET_NAME, "bash");
            ::pause();
            ::_exit(0);
        }
        if (shell < 0 || ::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(1);
        if (::write(toTerminal[1], &shell, sizeof shell) != sizeof shell)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(toTerminal[1]);
    pid_t shellPid = 0;
    ASSERT_EQ(::read(toTerminal[0], &shellPid, sizeof shellPid), ssize_t(sizeof shellPid));
    ::close(toTerminal[0]);
    // Its shell is up once the terminal has the session's child.
    bool shell = false;
    for (int i = 0; i < 200 && !shell; ++i) {
        shell = prompts.typingMayBeSecret(qint32(terminal));
        if (!shell)
            ::usleep(10000);
    }
    EXPECT_TRUE(shell) << "a terminal of another user";

    // Another user's program without a terminal.
    const pid_t plain = ::fork();
    if (plain == 0) {
        if (::setresuid(nobody, nobody, nobody) == 0)
            ::pause();
        ::_exit(0);
    }
    ::usleep(50000);
    EXPECT_FALSE(prompts.typingMayBeSecret(qint32(plain))) << "another user's program that is no terminal";

    ::kill(shellPid, SIGKILL);
    ::kill(terminal, SIGKILL);
    ::kill(plain, SIGKILL);
    ::waitpid(terminal, nullptr, 0);
    ::waitpid(plain, nullptr, 0);
}

// A process of another user is there though this user may not signal it
// (the kernel refuses, EPERM), nor see it where /proc is mounted with
// hidepid: hidden so, it may be a terminal, and counts as secret. As root,
// a child turned nobody plays the other user, looking at this process,
// through this /proc and through one of its own mounted with hidepid; as
// anyone else, another user's process is looked for in /proc.
TEST(LinuxTerminalProcessesTest, AProcessOfAnotherUserIsThereThoughItCannotBeSignalled)
{
    const ProcFileSystem system;
    if (::getuid() != 0) {
        qint32 other = 0;
        for (const QByteArray &entry : system.list("/proc").value_or(std::vector<QByteArray>())) {
            struct stat status{};
            bool ok = false;
            const qint32 pid = entry.toInt(&ok);
            if (ok && ::stat(("/proc/" + entry).constData(), &status) == 0 && status.st_uid != ::getuid()) {
                other = pid;
                break;
            }
        }
        if (!other)
            GTEST_SKIP() << "no process of another user to be seen";
        EXPECT_TRUE(system.processExists(other)) << "process " << other << " of another user";
        return;
    }
    enum Ending { seen = 10, notThere, hiddenNotSecret, noHiddenProc, notNobody };
    const pid_t us = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                             && ::mount("proc", "/proc", "proc", 0, "hidepid=2") == 0;
        if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(notNobody);
        if (!ProcFileSystem().processExists(us))
            ::_exit(notThere);
        if (!mounted)
            ::_exit(noHiddenProc);
        ::_exit(ProcFileSystem().exists("/proc/" + QByteArray::number(us) + "/status") ? noHiddenProc
                : LinuxTerminalProcesses::mayBeSecret(ProcFileSystem(), us, nullptr) ? seen
                                                                                         : hiddenNotSecret);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int ending = WEXITSTATUS(status);
    ASSERT_NE(ending, notNobody);
    EXPECT_NE(ending, notThere) << "a process of another user taken as gone";
    EXPECT_NE(ending, hiddenNotSecret) << "a process of another user, hidden from /proc, not counted";
    if (ending == noHiddenProc)
        GTEST_SKIP() << "no /proc with hidepid to be mounted here";
    EXPECT_EQ(ending, seen);
}

// Any terminal emulator, whatever its name, runs a program on a
// pseudo-terminal it holds: that program leads a session whose controlling
// terminal is the slave. This process plays the terminal; a child of it
// (or of a helper it started) plays the shell.
TEST(LinuxTerminalProcessesTest, ATerminalRunsAProgramWhoseSessionIsOnAPseudoTerminalItHolds)
{
    enum class Shell { onTheSlave, throughAHelper, withoutATerminal };
    const struct
    {
        const char *name;
        Shell shell;
        bool holdsMaster;
        bool terminal;
    } cases[] = {
        {"a shell started on the slave", Shell::onTheSlave, true, true},
        {"a shell a helper started on the slave", Shell::throughAHelper, true, true},
        {"a child in a session of its own without a terminal", Shell::withoutATerminal, true, false},
        {"a shell on a slave whose master was let go", Shell::onTheSlave, false, false},
    };
    const LinuxTerminalProcesses prompts(std::make_shared<ProcFileSystem>());
    for (const auto &c : cases) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0) << c.name;
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const QByteArray slave = ::ptsname(master);
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only what is safe after a fork: the shell's own set-up, then a
            // wait for the parent's word (the pipe's end, once the parent
            // closes the only writer left).
            ::close(done[1]);
            ::close(ready[0]);
            ::close(master);
            auto startShell = [&](bool onTerminal) {
                ::setsid();
                if (onTerminal)
                    ::open(slave.constData(), O_RDWR); // a session leader's first terminal becomes its own
                char byte = 1;
                (void)!::write(ready[1], &byte, 1);
                (void)!::read(done[0], &byte, 1);
                ::_exit(0);
            };
            if (c.shell == Shell::throughAHelper) {
                const pid_t shell = ::fork();
                if (shell == 0)
                    startShell(true);
                char byte = 0;
                (void)!::read(done[0], &byte, 1);
                ::_exit(0);
            }
            startShell(c.shell == Shell::onTheSlave);
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << c.name;
        if (!c.holdsMaster)
            ::close(master);
        EXPECT_EQ(prompts.runsTerminal(qint32(::getpid())), c.terminal) << c.name;
        // The shell itself holds no master.
        EXPECT_FALSE(prompts.runsTerminal(qint32(child))) << c.name;
        if (c.holdsMaster)
            ::close(master);
        ::close(done[1]);
        ::waitpid(child, nullptr, 0);
        for (int fd : {ready[0], ready[1], done[0]})
            ::close(fd);
    }
    EXPECT_FALSE(prompts.runsTerminal(0));
}

// A terminal in a mount namespace of its own with a /dev/pts of its own (as
// a Flatpak sandbox has): its slave is read in its own /dev/pts, where the
// same number names another terminal in ours.
TEST(LinuxTerminalProcessesTest, ATerminalInASandboxIsReadInItsOwnTerminals)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "a mount namespace of its own needs a test run as root";
    const LinuxTerminalProcesses terminals(std::make_shared<ProcFileSystem>());
    const struct
    {
        const char *shell;
        const char *script;
        bool secret;
    } cases[] = {
        {"bash at its prompt", nullptr, false},
        {"bash reading a line unseen", "read -s line", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shell);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // The terminal: a namespace and a /dev/pts of its own, a master
        // there, and a shell leading a session on its slave.
        const pid_t terminal = ::fork();
        if (terminal == 0) {
            ::close(ready[0]);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0
                || ::mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(1);
            char name[64];
            const int master = openMasterInChild(name);
            const pid_t shell = ::fork();
            if (shell == 0) {
                ::setsid();
                const int slave = ::open(name, O_RDWR);
                for (int fd = 0; fd < 3; ++fd)
                    ::dup2(slave, fd);
                if (c.script)
                    ::execl("/usr/bin/bash", "bash", "--norc", "--noprofile", "-c", c.script, nullptr);
                else
                    ::execl("/usr/bin/bash", "bash", "--norc", "--noprofile", "-i", nullptr);
                ::_exit(127);
            }
            (void)!::write(ready[1], &shell, sizeof shell);
            // What the shell draws is read and dropped (nothing, until it
            // has opened its terminal).
            char drawn[4096];
            for (;;) {
                if (::read(master, drawn, sizeof drawn) <= 0)
                    ::usleep(10000);
            }
        }
        ::close(ready[1]);
        pid_t shell = 0;
        ASSERT_EQ(::read(ready[0], &shell, sizeof shell), ssize_t(sizeof shell)) << "no terminal in a namespace of its own";
        ::close(ready[0]);
        // Up once the shell has turned echo off (its line editor, or `read -s`).
        bool answered = false;
        for (int i = 0; i < 500 && !answered; ++i) {
            const QByteArray path = "/proc/" + QByteArray::number(terminal) + "/root/dev/pts/0";
            const int slave = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
            termios settings{};
            answered = slave >= 0 && ::tcgetattr(slave, &settings) == 0 && !(settings.c_lflag & ECHO);
            if (slave >= 0)
                ::close(slave);
            if (!answered)
                ::usleep(10000);
        }
        ASSERT_TRUE(answered);
        ::usleep(200000);
        EXPECT_EQ(terminals.typingMayBeSecret(qint32(terminal)), c.secret);
        EXPECT_TRUE(terminals.runsTerminal(qint32(terminal)));
        ::kill(shell, SIGKILL);
        ::kill(terminal, SIGKILL);
        ::waitpid(terminal, nullptr, 0);
    }
}
