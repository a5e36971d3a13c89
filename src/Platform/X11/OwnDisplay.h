#pragma once

// Xlib's, without its macros (Bool, Status…), which clash with Qt's headers.
typedef struct _XDisplay Display;

namespace solvane::ownDisplay {

// Display connections of our own through Xlib. Xlib reports a lost
// connection (the server closed it: another client killed it with
// XKillClient, or the server went away) to one handler for the whole
// process, and the handler in place (the toolkit's, then Xlib's own) ends
// the process. A connection opened here is let go instead: it is marked
// lost, the Xlib call under way returns a failure, and its owner closes it
// and opens another. Any other connection (the toolkit's) is handled as
// before.

// A write to a connection whose server end is closed raises SIGPIPE, which
// ends the process by default: from this call on it fails with EPIPE instead
// (a handler that does nothing, so programs we start get the default again).
// Every connection of ours to the X server, Xlib's or xcb's, calls it before
// it connects; a disposition someone else set is left as it is.
void keepBrokenPipesFromEndingTheProcess();

// Opens $DISPLAY (or `name`); nothing when the server cannot be reached.
::Display *open(const char *name = nullptr);
// Whether the server has closed `display`. Nothing but close() may be
// called on it then.
bool lost(::Display *display);
// Closes `display`, lost or not.
void close(::Display *display);

} // namespace solvane::ownDisplay
