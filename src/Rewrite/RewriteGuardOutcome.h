#pragma once

#include <QtGlobal>

namespace solvane {

// The verdict on a selection before it is sent for rewriting.
struct RewriteGuardOutcome
{
    enum class Kind { oversized, proceed, empty };

    Kind kind = Kind::proceed;
    // The selection's length in user-perceived characters; only for `oversized`.
    qsizetype count = 0;

    static RewriteGuardOutcome oversized(qsizetype count) { return {Kind::oversized, count}; }
    static RewriteGuardOutcome proceed() { return {Kind::proceed, 0}; }
    static RewriteGuardOutcome empty() { return {Kind::empty, 0}; }

    bool operator==(const RewriteGuardOutcome &) const = default;
};

} // namespace solvane
