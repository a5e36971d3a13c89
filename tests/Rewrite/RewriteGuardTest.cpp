/*
 * Checks RewriteGuard::check's three verdicts on a selection (empty, proceed, or oversized with
 * its character count) and the grapheme-cluster count that the size limit is measured in. PrintTo
 * lets gtest name a verdict in failure messages.
 */
#include "Rewrite/RewriteGuard.h"
#include "Rewrite/RewriteLimits.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace solvane {
// Prints the kind by indexing `names` with its integer value, so the array must follow the kind's
// numeric order, then prints the count in parentheses.
void PrintTo(const RewriteGuardOutcome &outcome, std::ostream *os)
{
    static const char *names[] = {"oversized", "proceed", "empty"};
    *os << names[int(outcome.kind)] << '(' << outcome.count << ')';
}
} // namespace solvane

TEST(RewriteGuardTest, Verdicts)
{
    const QString family = QString::fromUtf8("👨‍👩‍👧"); // one character, eight UTF-16 units
    const QString decomposed = QString::fromUtf8("e\u0301");  // one character, two units
    struct Case
    {
        const char *name;
        QString text;
        RewriteGuardOutcome expected;
    };
    // Whitespace-only text is empty at any length, so emptiness is decided before size. The limit
    // is inclusive, and leading spaces count: two spaces plus maxSelectionChars letters is
    // oversized by two, so nothing is trimmed before counting.
    const std::vector<Case> cases{
        {"empty text", "", RewriteGuardOutcome::empty()},
        {"spaces and line breaks", " \n\t \r\n ", RewriteGuardOutcome::empty()},
        {"white space beyond the limit is still empty", QString(20000, ' '), RewriteGuardOutcome::empty()},
        {"no-break and ideographic spaces", QString::fromUtf8("\u00a0\u3000"), RewriteGuardOutcome::empty()},
        {"one letter", "a", RewriteGuardOutcome::proceed()},
        {"exactly the limit", QString(RewriteLimits::maxSelectionChars, 'x'), RewriteGuardOutcome::proceed()},
        {"one past the limit", QString(RewriteLimits::maxSelectionChars + 1, 'x'),
         RewriteGuardOutcome::oversized(RewriteLimits::maxSelectionChars + 1)},
        {"padding counts as characters", "  " + QString(RewriteLimits::maxSelectionChars, 'x'),
         RewriteGuardOutcome::oversized(RewriteLimits::maxSelectionChars + 2)},
        {"emoji at the limit counted as characters, not units", family.repeated(RewriteLimits::maxSelectionChars),
         RewriteGuardOutcome::proceed()},
        {"emoji past the limit", family.repeated(RewriteLimits::maxSelectionChars + 1),
         RewriteGuardOutcome::oversized(RewriteLimits::maxSelectionChars + 1)},
        {"combining accents count once", decomposed.repeated(RewriteLimits::maxSelectionChars),
         RewriteGuardOutcome::proceed()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RewriteGuard::check(c.text), c.expected) << c.name;
}

TEST(RewriteGuardTest, CharacterCountIsGraphemeClusters)
{
    EXPECT_EQ(RewriteGuard::characterCount(""), 0);
    EXPECT_EQ(RewriteGuard::characterCount("abc"), 3);
    // The flag is two regional-indicator code points and CR LF is two characters, yet each forms
    // one cluster, giving 4.
    EXPECT_EQ(RewriteGuard::characterCount(QString::fromUtf8("🇩🇪 é\r\n")), 4); // flag, space, é, CR LF
}
