/*
 * Scans every XInput 2 device for a slave keyboard whose name contains "XTEST" and returns the
 * last one found, or -1 when none does.
 */
#include "Platform/X11/XTestKeyboard.h"

#include <cstring>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace solvane {

int xtestKeyboardDevice(::Display *display)
{
    int found = -1;
    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST"))
            found = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    return found;
}

} // namespace solvane
