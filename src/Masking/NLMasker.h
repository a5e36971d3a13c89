#pragma once

#include "Masking/Masker.h"
#include "Platform/Regex/RegularExpression.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <memory>

namespace solvane {

class NameTagger;
class LanguageRecognizer;

// Finds secrets, e-mail addresses, card numbers and phone numbers with four
// fixed ICU expressions and names with a name tagger, settles overlaps by
// precedence (secret > card > email > phone > person > organisation > place)
// and writes the masked copy. Holds no mutable state: safe on any thread.
class NLMasker final : public Masker
{
public:
    using TaggerFactory = std::function<std::unique_ptr<NameTagger>()>;

    // Without a tagger no names are masked; without a recogniser the tagger
    // is not told the text's language.
    NLMasker(TaggerFactory makeTagger, std::shared_ptr<const LanguageRecognizer> recognizer);

    using Masker::mask;
    MaskResult mask(const QString &text, const MaskingPolicy &policy) const override;

    // Secrets, then Luhn-valid card numbers, each once, in text order; the
    // values a rewrite must not lose, whatever the policy.
    static QStringList criticalValues(const QString &text);

    static QString dropPlaceholder() { return QStringLiteral("[redacted]"); }

    // The Luhn check on a string of decimal digits; fails when empty or when
    // a character is not a digit.
    static bool luhnValid(QStringView digits);

    // The e-mail and credential expressions, and the only places where a
    // match of each can begin (see RegularExpression::matchesInGroups).
    static QString emailPattern();
    static QString secretPattern();
    static std::vector<StartGroup> emailStartGroups(QStringView text);
    static std::vector<StartGroup> secretStartGroups(QStringView text);

    // The values of passwords and PINs written as words ("my PIN is 4711",
    // "the wifi password is …", "passcode: …", "pw …"), in text order.
    static std::vector<RegexMatch> passwordPhraseValues(QStringView text);

private:
    struct Span;
    std::vector<Span> regexSpans(const QString &text, const MaskingPolicy &policy) const;
    std::vector<Span> nameSpans(const QString &text, const MaskingPolicy &policy) const;
    static bool wantsNames(const MaskingPolicy &policy);
    static std::vector<Span> resolveOverlaps(std::vector<Span> spans);

    TaggerFactory m_makeTagger;
    std::shared_ptr<const LanguageRecognizer> m_recognizer;
};

} // namespace solvane
