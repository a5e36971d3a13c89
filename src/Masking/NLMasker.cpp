#include "Masking/NLMasker.h"

#include "Platform/NaturalLanguage/Cld2LanguageRecognizer.h"
#include "Platform/NaturalLanguage/GazetteerNameTagger.h"
#include "Platform/Regex/CharacterBoundaries.h"
#include "Platform/Regex/IcuRegularExpression.h"

#include <QHash>
#include <algorithm>
#include <map>

namespace solvane {

namespace {

// Compiled once per process and shared by every call.
struct Detectors
{
    IcuRegularExpression email{NLMasker::emailPattern()};
    IcuRegularExpression card{QStringLiteral(R"(\b(?:\d[ \-]?){13,19}\b)")};
    IcuRegularExpression phone{QStringLiteral(R"(\+?\d[\d().\-\s]{5,}\d)")};
    IcuRegularExpression secret{NLMasker::secretPattern()};

    static const Detectors &shared()
    {
        static const Detectors detectors;
        return detectors;
    }
};

int precedence(MaskCategory category)
{
    switch (category) {
    case MaskCategory::secret: return 6;
    case MaskCategory::card: return 5;
    case MaskCategory::email: return 4;
    case MaskCategory::phone: return 3;
    case MaskCategory::personName: return 2;
    case MaskCategory::organization: return 1;
    case MaskCategory::place: return 0;
    }
    return 0;
}

QString digitsOf(QStringView text)
{
    QString digits;
    for (QChar c : text) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

std::optional<MaskCategory> categoryOf(NameTag tag)
{
    switch (tag) {
    case NameTag::personalName: return MaskCategory::personName;
    case NameTag::organizationName: return MaskCategory::organization;
    case NameTag::placeName: return MaskCategory::place;
    }
    return std::nullopt;
}

bool isCardSeparator(QChar c) { return c == u' ' || c == u'-'; }

} // namespace

struct NLMasker::Span
{
    MaskCategory category;
    qsizetype start;
    qsizetype end;
};

QString NLMasker::emailPattern()
{
    return QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})");
}

QString NLMasker::secretPattern()
{
    return QStringLiteral(
        // API keys of the large model, payment, code-hosting, cloud, chat and
        // maps providers; compact JSON Web Tokens; bearer credentials.
        R"(sk-[A-Za-z0-9_\-]{20,})"
        R"(|(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{10,})"
        R"(|gh[pousr]_[A-Za-z0-9]{30,})"
        R"(|AKIA[A-Z0-9]{16})"
        R"(|xox[baprs]-[A-Za-z0-9\-]{10,})"
        R"(|AIza[A-Za-z0-9\-_]{35})"
        R"(|eyJ[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{6,})"
        R"(|Bearer\s+[A-Za-z0-9._\-]{16,})");
}

NLMasker::NLMasker()
    : NLMasker([] { return std::make_unique<GazetteerNameTagger>(); }, std::make_shared<Cld2LanguageRecognizer>())
{
}

NLMasker::NLMasker(TaggerFactory makeTagger, std::shared_ptr<const LanguageRecognizer> recognizer)
    : m_makeTagger(std::move(makeTagger))
    , m_recognizer(std::move(recognizer))
{
}

MaskResult NLMasker::mask(const QString &text, const MaskingPolicy &policy) const
{
    if (policy.active().empty() || text.isEmpty())
        return MaskResult::passthrough(text);

    std::vector<Span> spans = regexSpans(text, policy);
    std::vector<Span> names = nameSpans(text, policy);
    spans.insert(spans.end(), names.begin(), names.end());
    spans = resolveOverlaps(std::move(spans));
    if (spans.empty())
        return MaskResult::passthrough(text);

    QString output;
    output.reserve(text.size());
    TokenMap tokenMap;
    std::map<MaskCategory, QHash<QString, QString>> assigned; // canonical value -> token
    std::map<MaskCategory, int> counters;
    int droppedCount = 0;
    qsizetype cursor = 0;

    for (const Span &span : spans) {
        output += QStringView(text).sliced(cursor, span.start - cursor);
        const QString value = text.sliced(span.start, span.end - span.start);
        if (policy.dropped().contains(span.category)) {
            output += dropPlaceholder();
            ++droppedCount;
        } else {
            // Values that differ only in Unicode composition are the same value.
            const QString canonical = value.normalized(QString::NormalizationForm_C);
            auto &tokens = assigned[span.category];
            auto found = tokens.constFind(canonical);
            if (found != tokens.constEnd()) {
                output += *found;
            } else {
                const QString tag = MaskCategories::tokenTag(span.category);
                int number = counters[span.category] + 1;
                QString token = QStringLiteral("[%1_%2]").arg(tag).arg(number);
                // Never hand out a token that the text already contains.
                while (text.contains(token))
                    token = QStringLiteral("[%1_%2]").arg(tag).arg(++number);
                counters[span.category] = number;
                tokens.insert(canonical, token);
                tokenMap.record(token, value);
                output += token;
            }
        }
        cursor = span.end;
    }
    output += QStringView(text).sliced(cursor);
    return MaskResult{output, tokenMap, droppedCount};
}

// Every credential pattern begins with a literal prefix: a secret can only
// start where one of them stands.
std::vector<StartGroup> NLMasker::secretStartGroups(QStringView text)
{
    static const QLatin1String prefixes[] = {QLatin1String("sk-"),  QLatin1String("sk_"),  QLatin1String("rk_"),
                                             QLatin1String("ghp_"), QLatin1String("gho_"), QLatin1String("ghu_"),
                                             QLatin1String("ghs_"), QLatin1String("ghr_"), QLatin1String("AKIA"),
                                             QLatin1String("xox"),  QLatin1String("AIza"), QLatin1String("eyJ"),
                                             QLatin1String("Bearer")};
    std::vector<StartGroup> starts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u's' && c != u'r' && c != u'g' && c != u'A' && c != u'x' && c != u'e' && c != u'B')
            continue;
        const QStringView rest = text.sliced(i);
        for (const QLatin1String &prefix : prefixes) {
            if (rest.startsWith(prefix)) {
                starts.push_back({i, i + 1});
                break;
            }
        }
    }
    return starts;
}

static bool isEmailLocalChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
           u == u'_' || u == u'%' || u == u'+' || u == u'-';
}

// An address can only start in the run of local-part characters right before
// an "@", and any start in that run reaches the same "@" and the same domain.
std::vector<StartGroup> NLMasker::emailStartGroups(QStringView text)
{
    std::vector<StartGroup> starts;
    for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', at + 1)) {
        qsizetype first = at;
        while (first > 0 && isEmailLocalChar(text[first - 1]))
            --first;
        if (first < at)
            starts.push_back({first, at});
    }
    return starts;
}

std::vector<NLMasker::Span> NLMasker::regexSpans(const QString &text, const MaskingPolicy &policy) const
{
    std::vector<Span> spans;
    const MaskCategorySet active = policy.active();
    const Detectors &detectors = Detectors::shared();
    const CharacterBoundaries boundaries(text);

    auto collect = [&](MaskCategory category, auto findMatches, auto accept) {
        if (!active.contains(category))
            return;
        for (const RegexMatch &match : findMatches()) {
            // A match that splits a character (a digit carrying a combining
            // mark, say) has no place in the text's characters: skip it.
            if (!boundaries.isCharacterRange(match.start, match.end()))
                continue;
            if (accept(QStringView(text).sliced(match.start, match.length)))
                spans.push_back({category, match.start, match.end()});
        }
    };
    // Secrets and addresses are looked for only where they can begin; the
    // results are those of a search over the whole text.
    collect(
        MaskCategory::secret, [&] { return detectors.secret.matchesInGroups(text, secretStartGroups(text)); },
        [](QStringView) { return true; });
    collect(
        MaskCategory::email, [&] { return detectors.email.matchesInGroups(text, emailStartGroups(text)); },
        [](QStringView) { return true; });
    collect(MaskCategory::card, [&] { return detectors.card.matches(text); }, [](QStringView match) {
        const QString digits = digitsOf(match);
        return digits.size() >= 13 && digits.size() <= 19 && luhnValid(digits);
    });
    collect(MaskCategory::phone, [&] { return detectors.phone.matches(text); }, [](QStringView match) {
        const qsizetype count = digitsOf(match).size();
        return count >= 7 && count <= 15;
    });
    return spans;
}

std::vector<NLMasker::Span> NLMasker::nameSpans(const QString &text, const MaskingPolicy &policy) const
{
    const MaskCategorySet active = policy.active();
    if (!active.contains(MaskCategory::personName) && !active.contains(MaskCategory::organization) &&
        !active.contains(MaskCategory::place))
        return {};
    if (!m_makeTagger)
        return {};
    std::unique_ptr<NameTagger> tagger = m_makeTagger();
    if (!tagger)
        return {};
    if (m_recognizer) {
        if (const auto language = m_recognizer->dominantLanguage(text))
            tagger->setLanguage(*language);
    }
    std::vector<Span> spans;
    for (const TaggedName &name : tagger->names(text)) {
        const auto category = categoryOf(name.tag);
        if (category && active.contains(*category) && name.length > 0 && name.start >= 0 &&
            name.start + name.length <= text.size())
            spans.push_back({*category, name.start, name.start + name.length});
    }
    return spans;
}

std::vector<NLMasker::Span> NLMasker::resolveOverlaps(std::vector<Span> spans)
{
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
        if (precedence(a.category) != precedence(b.category))
            return precedence(a.category) > precedence(b.category);
        if (a.start != b.start)
            return a.start < b.start;
        return a.end > b.end;
    });
    std::vector<Span> kept;
    // Kept non-empty spans by start. They never overlap one another, so their
    // ends rise with their starts and only the last one starting before a new
    // span's end can overlap it: a text with thousands of names stays fast.
    std::map<qsizetype, qsizetype> occupied;
    for (const Span &span : spans) {
        if (span.end > span.start) {
            auto after = occupied.lower_bound(span.end);
            if (after != occupied.begin() && std::prev(after)->second > span.start)
                continue;
            occupied.emplace(span.start, span.end);
        }
        kept.push_back(span);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    return kept;
}

bool NLMasker::luhnValid(QStringView digits)
{
    if (digits.isEmpty())
        return false;
    int sum = 0;
    int position = 0;
    for (qsizetype i = digits.size() - 1; i >= 0; --i, ++position) {
        const int value = digits[i].digitValue();
        if (value < 0)
            return false;
        if (position % 2 == 1)
            sum += value > 4 ? value * 2 - 9 : value * 2;
        else
            sum += value;
    }
    return sum % 10 == 0;
}

QStringList NLMasker::criticalValues(const QString &text)
{
    QStringList values;
    if (text.isEmpty())
        return values;
    const Detectors &detectors = Detectors::shared();
    for (const RegexMatch &match : detectors.secret.matches(text)) {
        const QString value = text.sliced(match.start, match.length);
        if (!values.contains(value))
            values << value;
    }
    for (const RegexMatch &match : detectors.card.matches(text)) {
        QStringView value = QStringView(text).sliced(match.start, match.length);
        while (!value.isEmpty() && isCardSeparator(value.front()))
            value = value.sliced(1);
        while (!value.isEmpty() && isCardSeparator(value.back()))
            value.chop(1);
        const QString digits = digitsOf(value);
        if (digits.size() >= 13 && digits.size() <= 19 && luhnValid(digits) && !values.contains(value.toString()))
            values << value.toString();
    }
    return values;
}

} // namespace solvane
