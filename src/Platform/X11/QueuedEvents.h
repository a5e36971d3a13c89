#pragma once

#include <QObject>
#include <functional>

namespace solvane {

// An Xlib connection read from the event loop through a socket notifier
// misses what the library already holds: any call that waits for a reply
// (a property read, a sync) reads the events that came before it into the
// connection's own queue, and the socket then shows nothing new until the
// next event arrives. Before the thread of `context` waits for more events,
// `queued` is asked whether the connection holds events already read, and
// `read` then runs once from the event loop. Whatever call read them, none
// waits in the queue until another event comes.
void readQueuedBeforeWaiting(QObject *context, std::function<bool()> queued, std::function<void()> read);

} // namespace solvane
