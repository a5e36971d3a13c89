#pragma once

#include "Platform/Regex/RegularExpression.h"

#include <QString>
#include <memory>

namespace solvane {

// ICU regular expression without options: case-sensitive, "\d" any Unicode
// decimal digit, "\s" any white space, "\b" the simple word boundary.
class IcuRegularExpression final : public RegularExpression
{
public:
    explicit IcuRegularExpression(const QString &pattern);
    ~IcuRegularExpression() override;

    bool isValid() const { return m_pattern != nullptr; }
    std::vector<RegexMatch> matches(QStringView text) const override;
    std::vector<RegexMatch> matchesInGroups(QStringView text, const std::vector<StartGroup> &groups) const override;

private:
    struct Pattern;
    std::unique_ptr<Pattern> m_pattern;
};

} // namespace solvane
