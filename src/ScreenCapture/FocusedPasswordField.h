#pragma once

#include "Foundation/Clock.h"

#include <QCoro/QCoroTask>

namespace solvane {

class Accessibility;
class Workspace;

// Secure keyboard entry as the desktop shows it: the focused element of
// the frontmost application is a password field. False whenever that cannot
// be told (no frontmost application, accessibility off, no answer in time);
// another client's keyboard grab is not probed, since that would need a grab
// of our own and disturb the application.
namespace FocusedPasswordField {

QCoro::Task<bool> isActive(Workspace &workspace, Accessibility &accessibility, Duration timeout);

} // namespace FocusedPasswordField
} // namespace solvane
