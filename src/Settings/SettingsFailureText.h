#pragma once

#include <QString>
#include <optional>

namespace solvane {

class AccountError;

// What the settings window writes to the log about a failed request: the
// error's kind and, for a server's error, its code when it is a plain
// identifier (an HTTP status reads "http_503"). Never a header, a body or
// anything the user typed.
QString settingsFailureText(const AccountError &error);

// The notice under a pane whose save failed with `error`: "Couldn't save."
// and, when the backend was out of reach, whose side it was on.
QString saveFailedNotice(const std::optional<AccountError> &error);

} // namespace solvane
