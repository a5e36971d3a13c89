#include "Platform/Regex/IcuRegularExpression.h"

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
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_SUCCESS(status) && compiled)
        m_pattern = std::make_unique<Pattern>(Pattern{std::move(compiled)});
}

IcuRegularExpression::~IcuRegularExpression() = default;

std::vector<RegexMatch> IcuRegularExpression::matches(QStringView text) const
{
    std::vector<RegexMatch> result;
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

} // namespace solvane
