#include "Platform/X11/OwnDisplay.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

#include <csignal>

namespace solvane::ownDisplay {

namespace {

using IOErrorHandler = int (*)(::Display *);

// Held while Xlib may call back for a connection of ours (a close reports a
// loss it finds on the same thread).
std::recursive_mutex registryMutex;
// Ours, and whether each is lost.
std::map<::Display *, bool> &registry()
{
    static std::map<::Display *, bool> connections;
    return connections;
}
IOErrorHandler previousHandler = nullptr;

int onIOError(::Display *display)
{
    IOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(registryMutex);
        const auto it = registry().find(display);
        if (it != registry().end()) {
            it->second = true;
            return 0;
        }
        previous = previousHandler;
    }
    // Not ours: as it was (the toolkit's handler, or Xlib's, ends the process).
    return previous ? previous(display) : 0;
}

// Xlib ends the process after the handler above unless the connection's
// own exit handler returns: for ours it does.
void onLost(::Display *, void *)
{
}

void ignorePipe(int)
{
}

} // namespace

void keepBrokenPipesFromEndingTheProcess()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return;
        struct sigaction quiet {};
        quiet.sa_handler = ignorePipe;
        quiet.sa_flags = SA_RESTART;
        sigemptyset(&quiet.sa_mask);
        ::sigaction(SIGPIPE, &quiet, nullptr);
    });
}

::Display *open(const char *name)
{
    keepBrokenPipesFromEndingTheProcess();
    std::lock_guard lock(registryMutex);
    // In front of whatever handler is in place now: the toolkit sets its own
    // when it connects, which may be after an earlier connection of ours.
    const IOErrorHandler replaced = XSetIOErrorHandler(onIOError);
    if (replaced != onIOError)
        previousHandler = replaced;
    ::Display *display = XOpenDisplay(name);
    if (!display)
        return nullptr;
    registry()[display] = false;
    XSetIOErrorExitHandler(display, onLost, nullptr);
    return display;
}

bool lost(::Display *display)
{
    std::lock_guard lock(registryMutex);
    const auto it = registry().find(display);
    return it != registry().end() && it->second;
}

void close(::Display *display)
{
    if (!display)
        return;
    std::lock_guard lock(registryMutex);
    XCloseDisplay(display);
    registry().erase(display);
}

} // namespace solvane::ownDisplay
