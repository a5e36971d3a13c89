/*
 * Compiles the pattern once with ICU and no flags. A pattern that fails to compile leaves
 * m_pattern null, and then both searches return nothing. Each search makes its own matcher over a
 * UText that wraps the caller's UTF-16. That way a single compiled pattern serves concurrent
 * calls. The start and end offsets that ICU reports are UTF-16 indices and are stored as a start
 * and a length.
 */
#include "Platform/Regex/IcuRegularExpression.h"

#include <algorithm>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace solvane {

struct IcuRegularExpression::Pattern
{
    std::unique_ptr<icu::RegexPattern> compiled;
};

IcuRegularExpression::IcuRegularExpression(const QString &pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::UnicodeString source(reinterpret_cast<const char16_t *>(pattern.utf16()), int32_t(pattern.size()));
    // The details in parseError are not used. Any failure status leaves the object invalid.
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_SUCCESS(status) && compiled)
        m_pattern = std::make_unique<Pattern>(Pattern{std::move(compiled)});
}

IcuRegularExpression::~IcuRegularExpression() = default;

std::vector<RegexMatch> IcuRegularExpression::matches(QStringView text) const
{
    std::vector<RegexMatch> result;
    // Empty text gives no matches, even for a pattern that could match the empty string.
    if (!m_pattern || text.isEmpty())
        return result;

    UErrorCode status = U_ZERO_ERROR;
    // The pattern is shared; a matcher belongs to one call.
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->compiled->matcher(status));
    if (U_FAILURE(status))
        return result;
    UText *utext = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(text.utf16()), text.size(), &status);
    matcher->reset(utext);
    while (U_SUCCESS(status) && matcher->find(status)) {
        const int64_t start = matcher->start64(status);
        const int64_t end = matcher->end64(status);
        if (U_FAILURE(status))
            break;
        result.push_back({qsizetype(start), qsizetype(end - start)});
    }
    utext_close(utext);
    return result;
}

std::vector<RegexMatch> IcuRegularExpression::matchesInGroups(QStringView text,
                                                              const std::vector<StartGroup> &groups) const
{
    std::vector<RegexMatch> result;
    if (!m_pattern || text.isEmpty() || groups.empty())
        return result;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->compiled->matcher(status));
    if (U_FAILURE(status))
        return result;
    UText *utext = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(text.utf16()), text.size(), &status);
    matcher->reset(utext);
    qsizetype previousEnd = 0;
    for (const StartGroup &group : groups) {
        // A group that begins inside an earlier match is tried from that match's end. For example,
        // after [3,7), the group [5,9) is tried at 7, and the group [2,6) is skipped because 7 is
        // not below its limit of 6.
        const qsizetype start = std::max(group.first, previousEnd);
        if (start >= group.limit || start >= text.size())
            continue;
        // A region from the start to the end of the text, seen through
        // transparent bounds, so boundaries and look-arounds see the whole
        // text; lookingAt() tries the alternatives at that start in order, as
        // a search reaching it would.
        matcher->region(start, text.size(), status);
        matcher->useTransparentBounds(true);
        matcher->useAnchoringBounds(false);
        if (U_FAILURE(status))
            break;
        // Finding no match at this start is not an error. The status is reset so that later groups
        // are still tried.
        if (!matcher->lookingAt(status) || U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            continue;
        }
        const int64_t matchStart = matcher->start64(status);
        const int64_t matchEnd = matcher->end64(status);
        if (U_FAILURE(status))
            break;
        result.push_back({qsizetype(matchStart), qsizetype(matchEnd - matchStart)});
        // The +1 keeps an empty match from pinning the next start. After an empty match at 4, the
        // next group is tried no earlier than 5.
        previousEnd = std::max<qsizetype>(qsizetype(matchEnd), qsizetype(matchStart) + 1);
    }
    utext_close(utext);
    return result;
}

} // namespace solvane
