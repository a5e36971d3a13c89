#pragma once

#include "Foundation/Clock.h"

#include <QCoro/QCoroTask>

namespace solvane {

class Accessibility;
class Workspace;

// Secure keyboard entry as the desktop shows it: the focused element of
// the frontmost application is a password field. False whenever that cannot
// be told (no frontmost application, accessibility off, no answer in time):
// the keyboard-grab probe of the window capturer covers those cases.
namespace FocusedPasswordField {

QCoro::Task<bool> isActive(Workspace &workspace, Accessibility &accessibility, Duration timeout);
// The same for the application `pid`, whichever is in front now.
QCoro::Task<bool> isActiveIn(qint32 pid, Accessibility &accessibility, Duration timeout);

} // namespace FocusedPasswordField
} // namespace solvane
