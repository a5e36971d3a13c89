#pragma once

namespace solvane {

// Whether one of this process's windows has the keyboard focus in a field
// that hides what is typed, or holds a secret shown for a moment (a line edit
// in a password mode, a revealed secure field): the field asks the input
// method for no help with sensitive data. Main thread.
bool secretFieldHasFocus();

} // namespace solvane
