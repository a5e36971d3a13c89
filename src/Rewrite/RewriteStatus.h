#pragma once

#include <QString>

namespace solvane {

// What a coordinator reports to the application shell.
struct RewriteStatus
{
    enum class Kind {
        error,   // a failure sentence, shown as an error toast
        idle,    // nothing running
        working, // a rewrite or an ask reply is under way
        success, // the reply was pasted or left on the clipboard
    };

    Kind kind = Kind::idle;
    QString message; // only for `error`

    static RewriteStatus error(QString message) { return {Kind::error, std::move(message)}; }
    static RewriteStatus idle() { return {Kind::idle, {}}; }
    static RewriteStatus working() { return {Kind::working, {}}; }
    static RewriteStatus success() { return {Kind::success, {}}; }

    bool operator==(const RewriteStatus &) const = default;
};

} // namespace solvane
