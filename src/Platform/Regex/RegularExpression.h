#pragma once

#include <QStringView>
#include <vector>

namespace solvane {

// One match, in UTF-16 code units of the searched text.
struct RegexMatch
{
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    bool operator==(const RegexMatch &) const = default;
};

// Start positions that all lead to the same outcome: a match can begin at any
// of [first, limit) or at none of them.
struct StartGroup
{
    qsizetype first = 0;
    qsizetype limit = 0;
};

// A compiled regular expression with fixed ICU semantics. Immutable after
// construction and safe to use from several threads at once.
class RegularExpression
{
public:
    virtual ~RegularExpression() = default;
    // Every match, left to right, not overlapping each other.
    virtual std::vector<RegexMatch> matches(QStringView text) const = 0;

    // The same matches as matches(), found by trying only the given groups of
    // start positions (sorted, not overlapping), when the caller knows every
    // position where a match can begin: each group is tried once, at its first
    // position not inside an earlier match, with the match that begins exactly
    // there. Much faster than a search for a pattern that can only begin at a
    // few places (an "@" sign, a literal prefix).
    virtual std::vector<RegexMatch> matchesInGroups(QStringView text, const std::vector<StartGroup> &groups) const = 0;
};

} // namespace solvane
