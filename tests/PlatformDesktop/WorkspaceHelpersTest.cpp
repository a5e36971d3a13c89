#include "Platform/Workspace/DesktopEntryIndex.h"
#include "Platform/Workspace/LinuxTerminalProcesses.h"
#include "Platform/Workspace/TerminalEmulators.h"
#include "Platform/Workspace/WebEngineDetector.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace solvane;

namespace {

void writeFile(const QString &path, const QByteArray &content = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray entry(const char *name, const char *exec, const char *wmClass = nullptr, const char *type = "Application")
{
    QByteArray text = "[Desktop Entry]\nType=" + QByteArray(type) + "\nName=" + name + "\nExec=" + exec + " %U\n";
    if (wmClass)
        text += "StartupWMClass=" + QByteArray(wmClass) + "\n";
    text += "[Desktop Action new]\nName=Other\nExec=other\n";
    return text;
}

} // namespace

TEST(WebEngineDetectorTest, RecognisesEngineFilesBesideTheExecutable)
{
    struct Case
    {
        const char *label;
        QStringList files;
        bool webEngine;
    };
    const Case cases[] = {
        {"electron app", {"app", "v8_context_snapshot.bin", "resources.pak"}, true},
        {"electron asar only", {"app", "resources/app.asar"}, true},
        {"chromium", {"chrome", "chrome_100_percent.pak"}, true},
        {"pak with icu data", {"browser", "resources.pak", "icudtl.dat"}, true},
        {"gecko", {"firefox", "libxul.so"}, true},
        {"gecko omni", {"thunderbird", "omni.ja"}, true},
        {"pak alone is not enough", {"game", "resources.pak"}, false},
        {"plain native", {"editor", "libeditor.so"}, false},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        for (const auto &file : c.files)
            writeFile(dir.filePath(file));
        EXPECT_EQ(WebEngineDetector::executableShipsWebEngine(dir.filePath(c.files.first())), c.webEngine) << c.label;
    }
    EXPECT_FALSE(WebEngineDetector::executableShipsWebEngine(QString()));
}

TEST(WebEngineDetectorTest, ReadsRunningProcessesAndRefusesGoneOnes)
{
    EXPECT_EQ(WebEngineDetector::executableOf(qint32(QCoreApplication::applicationPid())),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_FALSE(WebEngineDetector::processShipsWebEngine(qint32(QCoreApplication::applicationPid())));
    EXPECT_FALSE(WebEngineDetector::processShipsWebEngine(0));
    EXPECT_FALSE(WebEngineDetector::processShipsWebEngine(2147483000));
}

TEST(DesktopEntryIndexTest, MapsWindowsToDesktopEntryIds)
{
    QTemporaryDir user;
    QTemporaryDir system;
    writeFile(system.filePath("applications/org.gnome.gedit.desktop"), entry("Text Editor", "gedit"));
    writeFile(system.filePath("applications/code.desktop"), entry("Code", "/usr/share/code/code", "Code"));
    writeFile(system.filePath("applications/kde/org.kde.kate.desktop"), entry("Kate", "env LANG=C kate"));
    writeFile(system.filePath("applications/vendor-tool.desktop"), entry("Tool", "/opt/vendor/bin/tool-bin"));
    writeFile(system.filePath("applications/link.desktop"), entry("Link", "xdg-open", nullptr, "Link"));
    // The user's folder wins over the system's for the same id.
    writeFile(user.filePath("applications/code.desktop"), entry("My Code", "/usr/share/code/code", "Code"));

    const DesktopEntryIndex index({user.path(), system.path()});
    ASSERT_NE(index.find("code"), nullptr);
    EXPECT_EQ(index.find("code")->name, "My Code");
    EXPECT_EQ(index.find("link"), nullptr); // not an application

    struct Case
    {
        const char *label;
        QString instance, cls, exe, identifier;
    };
    const Case cases[] = {
        {"startup wm class", "code", "Code", "/usr/share/code/code", "code"},
        {"reverse-domain id by class", "gedit", "Gedit", "/usr/bin/gedit", "org.gnome.gedit"},
        {"sub-folder id, env-wrapped exec", "", "", "/usr/bin/kate", "kde-org.kde.kate"},
        {"exec program", "tool", "ToolMain", "/opt/vendor/bin/tool-bin", "vendor-tool"},
        {"no entry: wm class", "fixture", "SolvaneFixture", "/tmp/fixture", "SolvaneFixture"},
        {"no entry, no class: executable", "", "", "/tmp/some-binary", "some-binary"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(index.identifierFor(c.instance, c.cls, c.exe), c.identifier) << c.label;
}

TEST(DesktopEntryIndexTest, NamesAnApplicationInTheUsersLanguage)
{
    QTemporaryDir data;
    writeFile(data.filePath("applications/org.gnome.TextEditor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n"
              "Name[de_AT]=Texteditor (AT)\nName[sr@latin]=Uređivač teksta\nName[fr]=\nExec=gnome-text-editor\n"
              "[Desktop Action new-window]\nName[de]=Neues Fenster\n");
    const std::vector<std::pair<QString, QString>> cases = {
        {"de_AT.UTF-8", "Texteditor (AT)"}, {"de_CH.UTF-8", "Texteditor"}, {"de", "Texteditor"},
        {"sr_RS.UTF-8@latin", "Uređivač teksta"}, {"fr_FR.UTF-8", "Text Editor"}, // empty value: not a name
        {"C.UTF-8", "Text Editor"}, {"", "Text Editor"},
    };
    for (const auto &[locale, name] : cases) {
        const DesktopEntryIndex index({data.path()}, locale);
        ASSERT_NE(index.find("org.gnome.TextEditor"), nullptr);
        EXPECT_EQ(index.find("org.gnome.TextEditor")->name, name) << locale.toStdString();
    }
}

TEST(TerminalEmulatorsTest, RecognisesTerminalsTheirPasteChordAndEditorsWithKeysOfTheirOwn)
{
    struct Case
    {
        const char *label;
        RunningApplication app;
        std::optional<KeyChord> chord;
        bool primary;
        // An editor whose Control keys are commands: no chord is ever sent.
        bool commandKeys = false;
    };
    auto app = [](QString id, QString cls, QString exe) {
        RunningApplication a;
        a.identifier = id;
        a.wmClass = cls;
        a.executable = exe;
        return a;
    };
    const Case cases[] = {
        {"gnome terminal by id", app("org.gnome.Terminal", "Gnome-terminal", "/usr/libexec/gnome-terminal-server"),
         KeyChord::terminalPaste(), false},
        {"konsole by class", app("", "konsole", ""), KeyChord::terminalPaste(), false},
        {"xterm pastes primary", app("xterm", "XTerm", "/usr/bin/xterm"), KeyChord::shiftInsert(), true},
        {"kitty by executable", app("", "", "/usr/bin/kitty"), KeyChord::terminalPaste(), false},
        {"editor", app("org.gnome.gedit", "Gedit", "/usr/bin/gedit"), std::nullopt, false},
        {"a class merely called terminal", app("Terminal", "Terminal", "/opt/game/terminal"), std::nullopt, false},
        {"emacs by class", app("", "Emacs", ""), std::nullopt, false, true},
        {"emacs's gtk build by executable", app("", "", "/usr/bin/emacs-gtk"), std::nullopt, false, true},
        {"emacs by desktop entry", app("emacs", "", ""), std::nullopt, false, true},
        {"a name that only starts like it", app("", "Emacspeak-panel", "/usr/bin/emacspeak-panel"), std::nullopt, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CommandKeyEditors::isCommandKeyEditor(c.app), c.commandKeys) << c.label;
        const auto profile = TerminalEmulators::profileFor(c.app);
        ASSERT_EQ(profile.has_value(), c.chord.has_value()) << c.label;
        if (profile) {
            EXPECT_EQ(profile->pasteChord, *c.chord) << c.label;
            EXPECT_EQ(profile->pasteReadsPrimary, c.primary) << c.label;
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
    const LinuxTerminalProcesses prompts;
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
    const LinuxTerminalProcesses prompts;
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
        {"a shell reading keys unseen: read -s -n 6", "bash", nullptr, false, false, true, true},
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
        EXPECT_EQ(prompts.typingMayBeSecret(terminal), c.hidden);
    }

    if (::getuid() != 0)
        GTEST_SKIP() << "a program of another user needs a test run as root";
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
    const LinuxTerminalProcesses prompts;
    int toTerminal[2];
    ASSERT_EQ(::pipe(toTerminal), 0);
    // The terminal: holds a master, starts a shell's session on its slave,
    // then runs as nobody.
    const pid_t terminal = ::fork();
    if (terminal == 0) {
        ::close(toTerminal[0]);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        char name[64];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
            ::_exit(1);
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
    const LinuxTerminalProcesses prompts;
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
