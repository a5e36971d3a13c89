#include "Platform/NaturalLanguage/GazetteerNameTagger.h"

#include "Platform/NaturalLanguage/Gazetteer.h"

#include <QSet>

namespace solvane {

namespace {

struct Word
{
    qsizetype start = 0;
    qsizetype end = 0;
    QString text;
    bool capitalised = false;
    bool connector = false;     // lower-case word allowed inside a name ("of", "van")
    bool joinsPrevious = false; // only spaces or tabs since the previous word
    bool afterDot = false;      // ". " since the previous word ("Dr. Smith")
    bool sentenceStart = false;
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

// Apostrophes, hyphens and ampersands inside a word ("O'Brien", "Jean-Luc", "AT&T").
bool isInnerJoiner(QChar c)
{
    return c == u'\'' || c == u'\u2019' || c == u'-' || c == u'&';
}

const QSet<QString> &connectors()
{
    static const QSet<QString> words{"of", "and", "&", "for", "de", "del", "della", "da", "do", "dos", "das",
                                     "la", "le", "les", "van", "von", "der", "den", "du", "y", "für", "und"};
    return words;
}

// Capitalised words that begin sentences and greetings but are never names.
const QSet<QString> &functionWords()
{
    static const QSet<QString> words{
        "The", "A", "An", "This", "That", "These", "Those", "Our", "My", "Your", "His", "Her", "Their", "Its",
        "I", "We", "You", "He", "She", "They", "It", "Dear", "Hi", "Hello", "Hey", "Thanks", "Thank", "Please",
        "Regards", "Best", "Cheers", "Yes", "No", "And", "But", "Or", "If", "When", "In", "On", "At", "From",
        "To", "For", "With", "By", "As", "So", "Also", "Then", "Today", "Tomorrow", "Yesterday", "Monday",
        "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday", "January", "February", "March",
        "July", "August", "September", "October", "November", "December", "Der", "Die", "Das", "Ein", "Eine",
        "Le", "La", "Les", "El", "Los", "Las", "Il"};
    return words;
}

// Fills `words` (cleared first) with the words of the text.
void tokenize(QStringView text, std::vector<Word> &words)
{
    words.clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool sentenceBoundary = true;
    bool onlyBlanks = false;
    qsizetype gapStart = 0;
    while (i < n) {
        const QChar c = text[i];
        if (!isWordChar(c) && !(c == u'&' && i + 1 < n && text[i + 1].isSpace() && i > 0 && text[i - 1].isSpace())) {
            if (c == u'.' || c == u'!' || c == u'?' || c == u':' || c == u'\n' || c == u'\r')
                sentenceBoundary = true;
            if (c != u' ' && c != u'\t')
                onlyBlanks = false;
            ++i;
            continue;
        }
        Word word;
        word.start = i;
        if (c == u'&') {
            ++i;
        } else {
            while (i < n) {
                if (isWordChar(text[i]) || text[i].isLowSurrogate()) {
                    ++i;
                } else if (isInnerJoiner(text[i]) && i + 1 < n && isWordChar(text[i + 1])) {
                    ++i;
                } else {
                    break;
                }
            }
        }
        word.end = i;
        word.text = text.sliced(word.start, word.end - word.start).toString();
        const QChar first = word.text.at(0);
        word.capitalised = first.isUpper() || first.isTitleCase();
        word.connector = connectors().contains(word.text);
        word.joinsPrevious = !words.empty() && onlyBlanks;
        word.afterDot = !words.empty() && text.sliced(gapStart, word.start - gapStart) == u". ";
        word.sentenceStart = sentenceBoundary;
        if (functionWords().contains(word.text))
            word.capitalised = false;
        words.push_back(std::move(word));
        sentenceBoundary = false;
        onlyBlanks = true;
        gapStart = word.end;
    }
}

QString joined(const std::vector<Word> &words, size_t from, size_t count)
{
    QString phrase = words[from].text;
    for (size_t k = 1; k < count; ++k)
        phrase += u' ' + words[from + k].text;
    return phrase;
}

} // namespace

GazetteerNameTagger::GazetteerNameTagger()
    : m_gazetteer(Gazetteer::shared())
{
}

GazetteerNameTagger::GazetteerNameTagger(const Gazetteer &gazetteer)
    : m_gazetteer(gazetteer)
{
}

std::vector<TaggedName> GazetteerNameTagger::names(QStringView text)
{
    std::vector<TaggedName> result;
    // Reused between calls on a thread: a long text has thousands of words,
    // and a fresh vector of that size is fresh pages to fault in every time.
    thread_local std::vector<Word> scratch;
    tokenize(text, scratch);
    const std::vector<Word> &words = scratch;
    const bool german = m_language == u"de";

    size_t i = 0;
    while (i < words.size()) {
        if (!words[i].capitalised) {
            ++i;
            continue;
        }
        // A run: capitalised words separated by blanks, with connectors between them.
        std::vector<Word> run{words[i]};
        size_t j = i + 1;
        auto joins = [&](size_t at) {
            return words[at].joinsPrevious ||
                   (words[at].afterDot && m_gazetteer.has(words[at - 1].text, Gazetteer::personTitle));
        };
        while (j < words.size() && joins(j)) {
            if (words[j].capitalised) {
                run.push_back(words[j]);
                ++j;
            } else if (words[j].connector && j + 1 < words.size() && words[j + 1].joinsPrevious &&
                       words[j + 1].capitalised) {
                run.push_back(words[j]);
                ++j;
            } else {
                break;
            }
        }
        i = j;

        auto addName = [&](NameTag tag, size_t from, size_t to) { // [from, to] inclusive
            result.push_back({tag, run[from].start, run[to].end - run[from].start});
        };
        auto isPersonWord = [&](size_t k) {
            return k < run.size() && run[k].capitalised && !run[k].connector &&
                   !m_gazetteer.has(run[k].text, Gazetteer::orgKeyword) &&
                   !m_gazetteer.has(run[k].text, Gazetteer::orgSuffix);
        };
        auto longestPhrase = [&](size_t at, Gazetteer::Kind kind) -> size_t {
            const size_t limit = std::min(run.size() - at, size_t(m_gazetteer.longestPhrase()));
            for (size_t count = limit; count >= 1; --count) {
                if (run[at + count - 1].connector)
                    continue;
                if (m_gazetteer.has(joined(run, at, count), kind))
                    return count;
            }
            return 0;
        };

        // The next legal suffix and organisation word at or after each word of
        // the run, found in one pass from the end so a long run stays linear.
        std::vector<size_t> nextSuffix(run.size() + 1, run.size());
        std::vector<size_t> nextKeyword(run.size() + 1, run.size());
        for (size_t m = run.size(); m-- > 0;) {
            nextSuffix[m] = m_gazetteer.has(run[m].text, Gazetteer::orgSuffix) ? m : nextSuffix[m + 1];
            nextKeyword[m] = m_gazetteer.has(run[m].text, Gazetteer::orgKeyword) ? m : nextKeyword[m + 1];
        }

        size_t k = 0;
        while (k < run.size()) {
            const Word &word = run[k];
            if (word.connector) {
                ++k;
                continue;
            }
            // Organisation: everything up to a legal suffix or an organisation
            // word, and an "of …" tail after the word ("University of Oxford").
            size_t orgEnd = run.size();
            const size_t suffixAt = nextSuffix[k + 1];
            const size_t keywordAt = nextKeyword[k];
            if (suffixAt < run.size() && suffixAt <= keywordAt) {
                orgEnd = suffixAt;
            } else if (keywordAt < run.size()) {
                orgEnd = keywordAt;
                while (orgEnd + 2 < run.size() && run[orgEnd + 1].connector)
                    orgEnd += 2;
            }
            if (orgEnd < run.size()) {
                addName(NameTag::organizationName, k, orgEnd);
                k = orgEnd + 1;
                continue;
            }
            if (const size_t count = longestPhrase(k, Gazetteer::company)) {
                addName(NameTag::organizationName, k, k + count - 1);
                k += count;
                continue;
            }
            // Person announced by a title; the title stays outside the name.
            if (m_gazetteer.has(word.text, Gazetteer::personTitle) && isPersonWord(k + 1)) {
                size_t end = k + 1;
                while (end - k < 3 && isPersonWord(end + 1))
                    ++end;
                addName(NameTag::personalName, k + 1, end);
                k = end + 1;
                continue;
            }
            const bool followedBySurname =
                isPersonWord(k + 1) && m_gazetteer.has(run[k + 1].text, Gazetteer::surname);
            const uint16_t kinds = m_gazetteer.kinds(word.text);
            const bool firstName = (kinds & Gazetteer::firstName) ||
                                   ((kinds & Gazetteer::ambiguousFirstName) && isPersonWord(k + 1));
            if (firstName || (followedBySurname && !word.sentenceStart && !m_gazetteer.has(word.text, Gazetteer::place))) {
                size_t end = k;
                // In German every noun is capitalised: take only known surnames or one more word.
                const size_t extraWords = german ? 1 : 3;
                while (end - k < extraWords && isPersonWord(end + 1) &&
                       (!german || m_gazetteer.has(run[end + 1].text, Gazetteer::surname) || end == k) &&
                       !(longestPhrase(end + 1, Gazetteer::place) &&
                         !m_gazetteer.has(run[end + 1].text, Gazetteer::surname)))
                    ++end;
                addName(NameTag::personalName, k, end);
                k = end + 1;
                continue;
            }
            if (const size_t count = longestPhrase(k, Gazetteer::place)) {
                addName(NameTag::placeName, k, k + count - 1);
                k += count;
                continue;
            }
            ++k;
        }
    }
    return result;
}

} // namespace solvane
