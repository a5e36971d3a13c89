// Cost of the terminal check at each press of Control, with a full-screen
// program (vim, else less) in front in a terminal and at least 300 other
// processes on the system. This process plays the terminal: it holds the
// pseudo-terminal's master, the program leads a session on its slave.
//
//   build/bench/Workspace/TerminalCheckBench
//
// With SOLVANE_BENCH_TERMINAL=PID, a terminal already running (xterm with
// vim in it, say) is checked instead of this process.
//
// "press..." is what one press of Control costs on the main thread: the
// password gate's check twice (before the keyboard is taken, and as the tap
// starts); in an application not known as a terminal by its name, also
// whether it runs one, twice (the focus classification and the rewrite's
// place). "searched" is the check with
// every process looked at for a passphrase entry, which runs on a worker
// thread while the tap's fresh probe waits for it.

#include "Foundation/Clock.h"
#include "Foundation/Deadline.h"
#include "Platform/Workspace/LinuxTerminalProcesses.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace solvane;

namespace {

constexpr int kProcesses = 320;

int processCount()
{
    int count = 0;
    if (DIR *proc = ::opendir("/proc")) {
        while (const dirent *entry = ::readdir(proc))
            count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
        ::closedir(proc);
    }
    return count;
}

// The processes the system runs, and a program on a terminal this process
// holds; all stopped at the end.
struct Scene
{
    pid_t idle = -1; // the group of idle processes, none of them ours
    pid_t program = -1;
    int master = -1;
    const char *name = "";

    bool start()
    {
        // Idle processes until the system runs kProcesses besides ours,
        // started by a helper of their own, as the system's are.
        const int missing = kProcesses + 10 - processCount();
        idle = ::fork();
        if (idle == 0) {
            ::setpgid(0, 0);
            for (int i = 0; i < missing; ++i) {
                if (::fork() == 0)
                    break;
            }
            ::pause();
            ::_exit(0);
        }
        if (idle < 0)
            return false;
        for (int i = 0; i < 500 && processCount() < kProcesses; ++i)
            ::usleep(10000);
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char slave[64] = {};
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, slave, sizeof slave) != 0)
            return false;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        const bool vim = ::access("/usr/bin/vim", X_OK) == 0;
        name = vim ? "vim" : "less";
        program = ::fork();
        if (program == 0) {
            ::setsid();
            const int fd = ::open(slave, O_RDWR);
            for (int each = 0; each < 3; ++each)
                ::dup2(fd, each);
            ::setenv("TERM", "xterm", 1);
            if (vim)
                ::execl("/usr/bin/vim", "vim", "-u", "NONE", "-N", nullptr);
            ::execl("/usr/bin/less", "less", "/etc/passwd", nullptr);
            ::_exit(127);
        }
        // Up once it has set the terminal raw; what it draws is dropped.
        for (int i = 0; i < 500; ++i) {
            char buffer[4096];
            while (::read(master, buffer, sizeof buffer) > 0) {
            }
            termios settings{};
            if (::tcgetattr(master, &settings) == 0 && !(settings.c_lflag & (ECHO | ICANON)))
                return true;
            ::usleep(10000);
        }
        return false;
    }

    ~Scene()
    {
        if (idle > 0) {
            ::kill(-idle, SIGKILL);
            ::waitpid(idle, nullptr, 0);
        }
        if (program > 0)
            ::kill(program, SIGKILL);
        if (program > 0)
            ::waitpid(program, nullptr, 0);
        if (master >= 0)
            ::close(master);
    }
};

// The terminal checked: this process, or the one named.
qint32 terminalPid()
{
    const char *named = std::getenv("SOLVANE_BENCH_TERMINAL");
    return named && *named ? qint32(std::atoi(named)) : qint32(::getpid());
}

void setCounters(benchmark::State &state)
{
    state.counters["processes"] = processCount();
}

// `runs`: the application is not known as a terminal by its name, and is
// asked whether it runs one too.
void press(benchmark::State &state, bool runs)
{
    const LinuxTerminalProcesses terminals(std::make_shared<ProcFileSystem>());
    const qint32 terminal = terminalPid();
    for (auto _ : state) {
        bool secret = terminals.typingMayBeSecret(terminal);
        secret = terminals.typingMayBeSecret(terminal) || secret;
        bool running = !runs || terminals.runsTerminal(terminal);
        running = (!runs || terminals.runsTerminal(terminal)) && running;
        benchmark::DoNotOptimize(secret);
        benchmark::DoNotOptimize(running);
        if (secret || !running)
            state.SkipWithError("the program in front reads as secret, or the terminal as none");
    }
    setCounters(state);
}

void pressInATerminalKnownByName(benchmark::State &state)
{
    press(state, false);
}

void pressInAnApplicationRunningATerminal(benchmark::State &state)
{
    press(state, true);
}

void quickCheck(benchmark::State &state)
{
    const LinuxTerminalProcesses terminals(std::make_shared<ProcFileSystem>());
    for (auto _ : state)
        benchmark::DoNotOptimize(terminals.typingMayBeSecret(terminalPid()));
    setCounters(state);
}

void searchedOnAWorker(benchmark::State &state)
{
    const ProcFileSystem system;
    for (auto _ : state) {
        const Deadline deadline(Clock::system(), std::chrono::seconds(2));
        benchmark::DoNotOptimize(LinuxTerminalProcesses::mayBeSecret(system, terminalPid(), &deadline));
    }
    setCounters(state);
}

} // namespace

BENCHMARK(pressInATerminalKnownByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(pressInAnApplicationRunningATerminal)->Unit(benchmark::kMicrosecond);
BENCHMARK(quickCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(searchedOnAWorker)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Scene running;
    if (!running.start()) {
        std::fprintf(stderr, "could not start the program in front\n");
        return 1;
    }
    std::printf("terminal: %d; in front: %s; processes on the system: %d\n", int(terminalPid()), running.name,
                processCount());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
