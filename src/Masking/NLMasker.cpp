#include "Masking/NLMasker.h"

#include "Masking/CriticalValues.h"

#include "Platform/NaturalLanguage/LanguageRecognizer.h"
#include "Platform/NaturalLanguage/NameTagger.h"
#include "Platform/Regex/CharacterBoundaries.h"
#include "Platform/Regex/IcuRegularExpression.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>
#include <string_view>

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

constexpr qsizetype phoneMinDigits = 7;
constexpr qsizetype phoneMaxDigits = 15;

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

void collectPhoneNumbers(const IcuRegularExpression &phone, QStringView text, qsizetype offset,
                         std::vector<RegexMatch> &out);

// Where a match of the card or phone expression can begin: both start with
// a digit, a phone number also with "+". Any character beyond ASCII counts
// as a possible digit, whatever the expressions' Unicode tables say of it.
std::vector<StartGroup> digitStarts(QStringView text, bool plus)
{
    std::vector<StartGroup> starts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c >= u'0' && c <= u'9') || c >= 0x80 || (plus && c == u'+'))
            starts.push_back({i, i + 1});
    }
    return starts;
}

// A candidate with too many digits is usually several numbers in a row: one
// per line, or separated by a space. Split it at its line breaks, or else
// into runs of whitespace-separated digit groups, and check each part by the
// same rule. A run of groups closes before a group that would take it over
// the digit limit, and, once it holds enough digits for a number, before a
// group that starts a number ("+") and between groups that are whole numbers
// themselves.
void splitPhoneCandidate(const IcuRegularExpression &phone, QStringView candidate, qsizetype offset,
                         std::vector<RegexMatch> &out)
{
    bool hasLineBreak = false;
    for (QChar c : candidate)
        hasLineBreak = hasLineBreak || isLineBreak(c);
    if (hasLineBreak) {
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i <= candidate.size(); ++i) {
            if (i == candidate.size() || isLineBreak(candidate[i])) {
                if (i > lineStart)
                    collectPhoneNumbers(phone, candidate.sliced(lineStart, i - lineStart), offset + lineStart, out);
                lineStart = i + 1;
            }
        }
        return;
    }

    struct Group
    {
        qsizetype start;
        qsizetype end;
        qsizetype digits;
    };
    std::vector<Group> groups;
    for (qsizetype i = 0; i < candidate.size();) {
        if (candidate[i].isSpace()) {
            ++i;
            continue;
        }
        Group group{i, i, 0};
        while (group.end < candidate.size() && !candidate[group.end].isSpace())
            group.digits += candidate[group.end++].isDigit() ? 1 : 0;
        groups.push_back(group);
        i = group.end;
    }
    if (groups.size() < 2)
        return; // one unbroken run of too many digits is no phone number

    std::vector<Group> runs;
    qsizetype lastDigits = 0;
    for (const Group &group : groups) {
        if (!runs.empty()) {
            Group &run = runs.back();
            const bool full = run.digits + group.digits > phoneMaxDigits;
            const bool complete = run.digits >= phoneMinDigits &&
                                  (candidate[group.start] == u'+' || group.digits >= phoneMinDigits ||
                                   lastDigits >= phoneMinDigits);
            if (!full && !complete) {
                run.end = group.end;
                run.digits += group.digits;
                lastDigits = group.digits;
                continue;
            }
        }
        runs.push_back(group);
        lastDigits = group.digits;
    }
    // A short tail belongs to the number before it (an extension, say).
    if (runs.size() > 1 && runs.back().digits < phoneMinDigits &&
        runs[runs.size() - 2].digits + runs.back().digits <= phoneMaxDigits) {
        runs[runs.size() - 2].end = runs.back().end;
        runs[runs.size() - 2].digits += runs.back().digits;
        runs.pop_back();
    }
    // Digit groups that do not all fall into numbers are something else (a
    // long reference, a card number that failed its check): left as they are.
    for (const Group &run : runs) {
        if (run.digits < phoneMinDigits || run.digits > phoneMaxDigits)
            return;
    }
    for (const Group &run : runs)
        collectPhoneNumbers(phone, candidate.sliced(run.start, run.end - run.start), offset + run.start, out);
}

// Phone numbers: every match of the phone expression with 7 to 15 digits;
// longer candidates are split first. Offsets are those of the whole text.
void collectPhoneNumbers(const IcuRegularExpression &phone, QStringView text, qsizetype offset,
                         std::vector<RegexMatch> &out)
{
    for (const RegexMatch &match : phone.matchesInGroups(text, digitStarts(text, true))) {
        const QStringView candidate = text.sliced(match.start, match.length);
        const qsizetype count = digitsOf(candidate).size();
        if (count >= phoneMinDigits && count <= phoneMaxDigits)
            out.push_back({offset + match.start, match.length});
        else if (count > phoneMaxDigits)
            splitPhoneCandidate(phone, candidate, offset + match.start, out);
    }
}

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
        // API keys of the large model, payment, code-hosting (classic and
        // fine-grained), cloud, chat and maps providers; compact JSON Web
        // Tokens; bearer credentials.
        R"(sk-[A-Za-z0-9_\-]{20,})"
        R"(|(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{10,})"
        R"(|gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{22,})"
        R"(|AKIA[A-Z0-9]{16})"
        R"(|xox[baprs]-[A-Za-z0-9\-]{10,})"
        R"(|AIza[A-Za-z0-9\-_]{35})"
        R"(|eyJ[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{6,})"
        R"(|Bearer\s+[A-Za-z0-9._\-]{16,})"
        // A PEM private-key block through its END line; a block cut off
        // before it runs to the end of the text.
        R"(|-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----[\s\S]*?)"
        R"((?:-----END (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----|\z))"
        // A credential assigned to a key word in any letter case, as in
        // configuration files, shell exports and JSON ("password": "…"). The
        // key word is spelt out in ASCII classes: ICU's case folding would
        // also take look-alike letters (ſ, K) that nothing writes.
        R"(|(?:[Pp][Aa][Ss][Ss](?:[Ww][Oo][Rr][Dd]|[Ww][Dd])|[Pp][Ww][Dd]|[Ss][Ee][Cc][Rr][Ee][Tt])"
        R"(|[Aa][Pp][Ii][_\-]?[Kk][Ee][Yy]|[Tt][Oo][Kk][Ee][Nn]))"
        R"(["']?[ \t]*[:=]>?[ \t]*(?:Bearer\s+[A-Za-z0-9._\-]{16,}|"[^"\r\n]+"|'[^'\r\n]+'|[^\s"']+))");
}

// The part of a secret match that is the secret: for an assignment the
// value (without its quotes), not the key word before it.
static RegexMatch secretValue(QStringView text, const RegexMatch &match)
{
    const QStringView found = text.sliced(match.start, match.length);
    const char16_t first = found.front().unicode();
    if (!QChar::isLetter(first))
        return match;
    qsizetype separator = -1;
    for (qsizetype i = 0; i < found.size(); ++i) {
        const char16_t c = found[i].unicode();
        // No other credential holds either character.
        if (c == u':' || c == u'=') {
            separator = i;
            break;
        }
    }
    if (separator < 0)
        return match;
    qsizetype start = separator + 1;
    if (start < found.size() && found[start] == u'>')
        ++start;
    while (start < found.size() && (found[start] == u' ' || found[start] == u'\t'))
        ++start;
    qsizetype end = found.size();
    if (start < end && (found[start] == u'"' || found[start] == u'\'') && found[end - 1] == found[start]) {
        ++start;
        --end;
    }
    if (start >= end)
        return match;
    return RegexMatch{match.start + start, end - start};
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
// Whether `word` stands in `text` at `at`; with `anyCase`, ASCII letters of
// the text compare in either case (`word` is written in lower case).
static bool standsAt(QStringView text, qsizetype at, std::string_view word, bool anyCase = false)
{
    if (text.size() - at < qsizetype(word.size()))
        return false;
    for (size_t k = 0; k < word.size(); ++k) {
        char16_t c = text[at + qsizetype(k)].unicode();
        if (anyCase && c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        if (c != char16_t(word[k]))
            return false;
    }
    return true;
}

// The assignment key words of the secret expression, in any letter case.
static bool keyWordStandsAt(QStringView text, qsizetype at)
{
    switch (text[at].unicode() | 0x20) {
    case u'p':
        return standsAt(text, at, "password", true) || standsAt(text, at, "passwd", true) ||
               standsAt(text, at, "pwd", true);
    case u's': return standsAt(text, at, "secret", true);
    case u't': return standsAt(text, at, "token", true);
    case u'a':
        return standsAt(text, at, "apikey", true) || standsAt(text, at, "api_key", true) ||
               standsAt(text, at, "api-key", true);
    default: return false;
    }
}

// Passwords and PINs written as words: "the wifi password is Hunter2-x",
// "my PIN is 4711", "passcode: 839201", "pw Hunter2!". Only the value is a
// secret; the words around it stay.
namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// How the value follows its key word.
enum class PhraseForm {
    assigned, // "passcode: v", "pin=v"
    stated,   // "password is v", "pin was v"
    bare,     // "pw v"
};

// English words that follow a key word without being its value ("the
// password is wrong", "your PIN was changed", "password manager").
bool isCommonWord(QStringView value)
{
    static const QSet<QString> words{
        "a", "about", "above", "also", "an", "and", "any", "are", "attached", "bad", "be", "been", "being", "below",
        "blank", "but", "can", "case", "case-sensitive", "change", "changed", "check", "code", "complex", "correct",
        "could", "current", "default", "different", "disabled", "does", "done", "easy", "empty", "enabled",
        "encrypted", "entered", "expired", "expires", "expiring", "field", "fine", "following", "for", "forgotten",
        "from", "given", "good", "hard", "has", "have", "here", "hidden", "his", "her", "how", "incorrect",
        "invalid", "its", "just", "known", "listed", "locked", "long", "lost", "manager", "mine", "missing", "must",
        "needed", "new", "no", "not", "now", "number", "okay", "old", "only", "our", "please", "policy", "protected",
        "provided", "required", "reset", "right", "safe", "same", "saved", "secret", "secure", "sensitive", "sent",
        "set", "shared", "short", "should", "shown", "simple", "still", "stored", "strong", "temporary", "that",
        "the", "their", "there", "this", "too", "unknown", "unlocked", "updated", "used", "valid", "very", "was",
        "weak", "what", "which", "will", "with", "would", "written", "wrong", "yours", "your"};
    return words.contains(value.toString().toLower());
}

// Whether `value` reads as a password rather than a word: never a common
// word or fewer than four characters; a digit, a symbol or a capital
// letter mixed with small ones for up to seven characters. A bare value
// ("pw v") needs that at any length, and its capital must not be the first
// letter only, so "password Manager" stays a phrase.
bool looksLikeValue(QStringView value, PhraseForm form)
{
    if (value.size() < 4 || isCommonWord(value))
        return false;
    bool digitOrSymbol = false;
    bool lower = false;
    bool upper = false;
    bool innerUpper = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c.isLower()) {
            lower = true;
        } else if (c.isUpper()) {
            upper = true;
            innerUpper = innerUpper || i > 0;
        } else if (!c.isLetter()) {
            digitOrSymbol = true;
        }
    }
    if (digitOrSymbol)
        return true;
    if (form == PhraseForm::bare)
        return innerUpper && lower;
    return value.size() >= 8 || (upper && lower);
}

// The length of the key word standing at `at`, and whether its ":" and "="
// forms belong to the assignment expression instead; 0 when none stands there.
qsizetype phraseKeyAt(QStringView text, qsizetype at, bool &assignedElsewhere)
{
    struct Key
    {
        std::string_view word;
        bool assignedElsewhere;
    };
    // Longer words first: "pwd" before "pw".
    static constexpr Key keys[] = {{"passphrase", false}, {"passcode", false}, {"password", true},
                                   {"passwd", true},      {"pwd", true},       {"pw", false},
                                   {"pin", false}};
    for (const Key &key : keys) {
        if (standsAt(text, at, key.word, true)) {
            const qsizetype end = at + qsizetype(key.word.size());
            if (end < text.size() && isWordChar(text[end]))
                continue;
            assignedElsewhere = key.assignedElsewhere;
            return qsizetype(key.word.size());
        }
    }
    return 0;
}

qsizetype skipBlanks(QStringView text, qsizetype at)
{
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

// The word `word` standing at `at` on its own, followed by blanks: the
// position after them, or -1.
qsizetype wordThenBlanks(QStringView text, qsizetype at, std::string_view word)
{
    const qsizetype end = at + qsizetype(word.size());
    if (!standsAt(text, at, word, true) || end >= text.size() || !isBlank(text[end]))
        return -1;
    return skipBlanks(text, end);
}

} // namespace

std::vector<RegexMatch> NLMasker::passwordPhraseValues(QStringView text)
{
    std::vector<RegexMatch> values;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if ((text[i].unicode() | 0x20) != u'p' || (i > 0 && isWordChar(text[i - 1])))
            continue;
        bool assignedElsewhere = false;
        const qsizetype keyLength = phraseKeyAt(text, i, assignedElsewhere);
        if (keyLength == 0)
            continue;
        qsizetype at = i + keyLength;
        // "PIN code", "PIN number".
        if (standsAt(text, i, "pin", true) && at < size && isBlank(text[at])) {
            const qsizetype next = skipBlanks(text, at);
            for (std::string_view noun : {"code", "number"}) {
                const qsizetype end = next + qsizetype(noun.size());
                if (standsAt(text, next, noun, true) && (end >= size || !isWordChar(text[end]))) {
                    at = end;
                    break;
                }
            }
        }
        const qsizetype afterBlanks = skipBlanks(text, at);
        PhraseForm form = PhraseForm::bare;
        qsizetype valueStart = -1;
        if (afterBlanks < size && (text[afterBlanks] == u':' || text[afterBlanks] == u'=')) {
            if (assignedElsewhere)
                continue;
            form = PhraseForm::assigned;
            valueStart = skipBlanks(text, afterBlanks + 1);
        } else if (afterBlanks > at) {
            const qsizetype is = wordThenBlanks(text, afterBlanks, "is");
            const qsizetype was = is < 0 ? wordThenBlanks(text, afterBlanks, "was") : -1;
            form = (is >= 0 || was >= 0) ? PhraseForm::stated : PhraseForm::bare;
            valueStart = is >= 0 ? is : (was >= 0 ? was : afterBlanks);
        } else {
            continue;
        }
        if (valueStart >= size)
            continue;

        RegexMatch value;
        const QChar quote = text[valueStart];
        if (quote == u'"' || quote == u'\'') {
            qsizetype close = valueStart + 1;
            while (close < size && text[close] != quote && text[close] != u'\n' && text[close] != u'\r')
                ++close;
            if (close >= size || text[close] != quote || close == valueStart + 1)
                continue;
            // Quoted, the value is meant as written, unless it is a plain word.
            value = {valueStart + 1, close - valueStart - 1};
            if (isCommonWord(text.sliced(value.start, value.length)))
                continue;
        } else {
            qsizetype end = valueStart;
            while (end < size && !text[end].isSpace() && text[end] != u'"' && text[end] != u'\'')
                ++end;
            // Punctuation that ends the sentence is not part of the value.
            while (end > valueStart && QStringView(u".,;:?)]}").contains(text[end - 1]))
                --end;
            value = {valueStart, end - valueStart};
            if (!looksLikeValue(text.sliced(value.start, value.length), form))
                continue;
        }
        values.push_back(value);
        i = value.end() - 1;
    }
    return values;
}

std::vector<StartGroup> NLMasker::secretStartGroups(QStringView text)
{
    std::vector<StartGroup> starts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool found = false;
        switch (text[i].unicode()) {
        case u's': found = standsAt(text, i, "sk-") || standsAt(text, i, "sk_"); break;
        case u'r': found = standsAt(text, i, "rk_"); break;
        case u'g':
            found = (standsAt(text, i, "gh") && i + 3 < text.size() &&
                     QStringView(u"pousr").contains(text[i + 2]) && text[i + 3] == u'_') ||
                    standsAt(text, i, "github_pat_");
            break;
        case u'A': found = standsAt(text, i, "AKIA") || standsAt(text, i, "AIza"); break;
        case u'x': found = standsAt(text, i, "xox"); break;
        case u'e': found = standsAt(text, i, "eyJ"); break;
        case u'B': found = standsAt(text, i, "Bearer"); break;
        case u'-': found = standsAt(text, i, "-----BEGIN "); break;
        default: break;
        }
        if (found || keyWordStandsAt(text, i))
            starts.push_back({i, i + 1});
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
    // Every expression is tried only where a match of it can begin; the
    // results are those of a search over the whole text.
    if (active.contains(MaskCategory::secret)) {
        for (const RegexMatch &match : detectors.secret.matchesInGroups(text, secretStartGroups(text))) {
            const RegexMatch value = secretValue(text, match);
            if (boundaries.isCharacterRange(value.start, value.end()))
                spans.push_back({MaskCategory::secret, value.start, value.end()});
        }
        for (const RegexMatch &value : passwordPhraseValues(text)) {
            if (boundaries.isCharacterRange(value.start, value.end()))
                spans.push_back({MaskCategory::secret, value.start, value.end()});
        }
    }
    collect(
        MaskCategory::email, [&] { return detectors.email.matchesInGroups(text, emailStartGroups(text)); },
        [](QStringView) { return true; });
    collect(MaskCategory::card, [&] { return detectors.card.matchesInGroups(text, digitStarts(text, false)); },
            [](QStringView match) {
        const QString digits = digitsOf(match);
        return digits.size() >= 13 && digits.size() <= 19 && luhnValid(digits);
    });
    if (active.contains(MaskCategory::phone)) {
        std::vector<RegexMatch> phones;
        collectPhoneNumbers(detectors.phone, text, 0, phones);
        for (const RegexMatch &match : phones) {
            if (boundaries.isCharacterRange(match.start, match.end()))
                spans.push_back({MaskCategory::phone, match.start, match.end()});
        }
    }
    return spans;
}

bool NLMasker::wantsNames(const MaskingPolicy &policy)
{
    const MaskCategorySet active = policy.active();
    return active.contains(MaskCategory::personName) || active.contains(MaskCategory::organization) ||
           active.contains(MaskCategory::place);
}

std::vector<NLMasker::Span> NLMasker::nameSpans(const QString &text, const MaskingPolicy &policy) const
{
    const MaskCategorySet active = policy.active();
    if (!wantsNames(policy))
        return {};
    if (!m_makeTagger)
        return {};
    std::unique_ptr<NameTagger> tagger = m_makeTagger();
    if (!tagger)
        return {};
    if (m_recognizer) {
        // On this thread: a thread started for it costs more than it saves.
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

QStringList criticalValues(const QString &text)
{
    return NLMasker::criticalValues(text);
}

QStringList NLMasker::criticalValues(const QString &text)
{
    QStringList values;
    if (text.isEmpty())
        return values;
    const Detectors &detectors = Detectors::shared();
    std::vector<RegexMatch> secrets;
    for (const RegexMatch &match : detectors.secret.matchesInGroups(text, secretStartGroups(text)))
        secrets.push_back(secretValue(text, match));
    const std::vector<RegexMatch> phrases = passwordPhraseValues(text);
    secrets.insert(secrets.end(), phrases.begin(), phrases.end());
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](const RegexMatch &a, const RegexMatch &b) { return a.start < b.start; });
    for (const RegexMatch &secret : secrets) {
        const QString value = text.sliced(secret.start, secret.length);
        if (!values.contains(value))
            values << value;
    }
    for (const RegexMatch &match : detectors.card.matchesInGroups(text, digitStarts(text, false))) {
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
