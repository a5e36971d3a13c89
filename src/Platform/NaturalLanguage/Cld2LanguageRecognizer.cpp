/*
 * Detects a text's main language with CLD2 and returns its language code as a string, or nothing
 * when the text is blank or CLD2 cannot name a language.
 */
#include "Platform/NaturalLanguage/Cld2LanguageRecognizer.h"

#include <cld2/public/compact_lang_det.h>

namespace CLD2 {
// Declared in CLD2's internal headers, exported by the library.
const char *LanguageCode(Language lang);
}

namespace solvane {

std::optional<QString> Cld2LanguageRecognizer::dominantLanguage(QStringView text) const
{
    const QByteArray utf8 = text.toUtf8();
    // Whitespace-only text never reaches CLD2.
    if (utf8.trimmed().isEmpty())
        return std::nullopt;
    bool reliable = false;
    int validPrefix = 0;
    const CLD2::Language language =
        CLD2::DetectLanguageCheckUTF8(utf8.constData(), int(utf8.size()), true, &reliable, &validPrefix);
    if (language == CLD2::UNKNOWN_LANGUAGE)
        return std::nullopt;
    const char *code = CLD2::LanguageCode(language);
    // A missing or empty code is treated like an unknown language.
    if (!code || !*code)
        return std::nullopt;
    return QString::fromLatin1(code);
}

} // namespace solvane
