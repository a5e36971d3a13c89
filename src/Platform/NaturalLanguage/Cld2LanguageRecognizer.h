/*
 * A LanguageRecognizer that answers with CLD2's code for a text's main language.
 */
#pragma once

#include "Platform/NaturalLanguage/LanguageRecognizer.h"

namespace solvane {

class Cld2LanguageRecognizer final : public LanguageRecognizer
{
public:
    std::optional<QString> dominantLanguage(QStringView text) const override;
};

} // namespace solvane
