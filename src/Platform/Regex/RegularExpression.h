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

// A compiled regular expression with fixed ICU semantics. Immutable after
// construction and safe to use from several threads at once.
class RegularExpression
{
public:
    virtual ~RegularExpression() = default;
    // Every match, left to right, not overlapping each other.
    virtual std::vector<RegexMatch> matches(QStringView text) const = 0;
};

} // namespace solvane
