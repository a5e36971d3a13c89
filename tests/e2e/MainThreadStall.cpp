// Loaded into the application (LD_PRELOAD) by the tests that stall its main
// thread from outside: SIGUSR2 makes the main thread sleep for
// SOLVANE_STALL_MS milliseconds (8000 unless set), while the process's other
// threads go on. A signal that reaches another thread is passed on to the
// main thread.
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

long stallMs = 8000;

void stall(int)
{
    if (syscall(SYS_gettid) != getpid()) {
        syscall(SYS_tgkill, getpid(), getpid(), SIGUSR2);
        return;
    }
    timespec left{stallMs / 1000, (stallMs % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

__attribute__((constructor)) void installStall()
{
    if (const char *ms = std::getenv("SOLVANE_STALL_MS"); ms && std::atol(ms) > 0)
        stallMs = std::atol(ms);
    struct sigaction action{};
    action.sa_handler = stall;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
}

} // namespace
