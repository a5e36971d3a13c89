#pragma once

// Xlib's, without its macros (Bool, Status…), which clash with Qt's headers.
typedef struct _XDisplay Display;

namespace solvane {

// The XInput 2 id of the server's XTest keyboard: the slave device the keys
// this program (and a test, or a remote desktop) sends through XTest come
// from. -1 when the server has none. The device can come and go: look it
// up again when the device hierarchy changes.
int xtestKeyboardDevice(::Display *display);

} // namespace solvane
