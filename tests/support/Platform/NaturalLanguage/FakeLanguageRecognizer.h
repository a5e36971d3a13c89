#pragma once

#include "Platform/NaturalLanguage/LanguageRecognizer.h"

namespace solvane {

// Answers with a fixed language, or with none.
class FakeLanguageRecognizer final : public LanguageRecognizer
{
public:
    explicit FakeLanguageRecognizer(std::optional<QString> language = std::nullopt)
        : m_language(std::move(language))
    {
    }
    std::optional<QString> dominantLanguage(QStringView) const override { return m_language; }

private:
    std::optional<QString> m_language;
};

} // namespace solvane
