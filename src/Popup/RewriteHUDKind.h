#pragma once

#include <QString>

namespace solvane {

// What the rewrite status display shows.
struct RewriteHUDKind
{
    enum class Case {
        message, // one sentence: failures, guard messages, the shell's notes
        limit,   // the weekly-limit message with the upgrade action
        working, // the rewrite is running
        done,    // the reply replaced the selection
        copied,  // the reply was left on the clipboard
    };

    Case kind = Case::working;
    QString text; // message and limit only

    static RewriteHUDKind message(QString text) { return {Case::message, std::move(text)}; }
    static RewriteHUDKind limit(QString text) { return {Case::limit, std::move(text)}; }
    static RewriteHUDKind working() { return {Case::working, {}}; }
    static RewriteHUDKind done() { return {Case::done, {}}; }
    static RewriteHUDKind copied() { return {Case::copied, {}}; }

    bool operator==(const RewriteHUDKind &) const = default;
};

} // namespace solvane
