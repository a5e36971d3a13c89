#pragma once

#include <QString>

namespace solvane {

class AccountError;

// What the settings window writes to the log about a failed request: the
// error's kind and, for a server's error, its code when it is a plain
// identifier (an HTTP status reads "http_503"). Never a header, a body or
// anything the user typed.
QString settingsFailureText(const AccountError &error);

} // namespace solvane
