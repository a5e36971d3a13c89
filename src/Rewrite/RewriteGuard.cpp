#include "Rewrite/RewriteGuard.h"

#include "Rewrite/RewriteLimits.h"

#include <QTextBoundaryFinder>

namespace solvane::RewriteGuard {

qsizetype characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

RewriteGuardOutcome check(const QString &text)
{
    if (text.trimmed().isEmpty())
        return RewriteGuardOutcome::empty();
    // A character is at least one UTF-16 unit, so a short text cannot be too long.
    if (text.size() <= RewriteLimits::maxSelectionChars)
        return RewriteGuardOutcome::proceed();
    const qsizetype count = characterCount(text);
    if (count <= RewriteLimits::maxSelectionChars)
        return RewriteGuardOutcome::proceed();
    return RewriteGuardOutcome::oversized(count);
}

} // namespace solvane::RewriteGuard
