#pragma once

// For the small programs that report what the X server delivers (a test's
// key witness, a benchmark's key timer): plain Xlib, no Qt.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdio>

namespace solvane::test {

// Selects the XInput 2 event `type` on `window` from every master device,
// prints "ready" once the server has it, then hands each such event's
// cookie (its data read) to `seen`, for as long as the connection lasts.
// `opcode` is the extension's, from XQueryExtension.
template<typename Seen>
[[noreturn]] void readXInputEvents(Display *display, int opcode, Window window, int type, Seen seen)
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, window, &mask, 1);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent next;
        XNextEvent(display, &next);
        XGenericEventCookie *cookie = &next.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
            continue;
        if (cookie->evtype == type)
            seen(*cookie);
        XFreeEventData(display, cookie);
    }
}

} // namespace solvane::test
