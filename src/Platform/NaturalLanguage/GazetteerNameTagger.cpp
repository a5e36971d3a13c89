#include "Platform/NaturalLanguage/GazetteerNameTagger.h"

#include "Platform/NaturalLanguage/Gazetteer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace solvane {

// Made by scripts/make-name-lists: how much each sequence of three letters
// leans to names over ordinary words.
extern const int8_t nameShapeScores[27 * 27 * 27];

namespace {

using Kind = Gazetteer::Kind;

struct Word
{
    qsizetype start = 0;
    qsizetype end = 0;          // a possessive "'s" stays outside
    std::size_t foldStart = 0;  // the lower-case form, in the shared fold buffer
    std::size_t foldLength = 0;
    Gazetteer::Entry entry;
    bool capitalised = false;   // may begin or continue a name
    bool allCaps = false;
    bool connector = false;     // lower-case word allowed inside a name ("of", "van")
    bool particle = false;      // connector allowed inside a person's name ("van", "da")
    bool joinsPrevious = false; // only spaces or tabs since the previous word
    bool afterDot = false;      // ". " since the previous word ("Dr. Smith")
    bool sentenceStart = false;
    bool clauseStart = false;   // after ". ", "! ", "? ", a blank line, or first in the text (not a wrapped line)
    bool lineStart = false;     // first word of a line
    bool afterGreeting = false; // "Hi Anna", "Dear Dr. Okafor"
    bool afterCue = false;      // "ask Anna", "cc Anna", "my colleague Anna": a person follows
    bool afterWeakCue = false;  // "with Anna", "from Anna": a person if the word is a name
    bool upperInitial = false;  // written with a capital, whatever the word
    bool possessive = false;    // an "'s" followed ("Anna's")
    bool glued = false;         // part of an address, a path or a file name ("github.com", "en_US")
    bool lowerName = false;     // a name written in lower case ("ask priya")
    bool innerCapital = false;  // a capital inside the word ("GitHub", "CMake"): a product more than a person
    bool afterPlaceWord = false; // "in Nice", "from Reading"
    bool afterInWord = false;   // "in Lalibela", "near Kisumu": where, never who
    bool nameForm = false;      // spelt like a name though on no list ("O'Connor", "McAllister", "Okonkwo-Adeyemi")
    bool spelledLikeName = false; // on no list, but spelt as names are more than as words ("Kahu", not "Makefile")
    bool afterByOrFor = false;  // "by Kahu", "for Bongani": a person if the word is spelt like a name
    bool lowerUnknown = false;  // a word on no list in lower-case text: a name only with a cue ("ask chebet")
    bool roleCue = false;       // after a role with a determiner ("my colleague Pita"): a person even if also a word
    bool spokenTo = false;      // addressed first in a sentence ("Kojo can you …", "Dawn, where did you …")
    bool pairedName = false;    // "Faith and I", "Dale and Hazel wrapped up": a person beside another

    bool has(Kind kind) const { return entry.has(kind); }
    bool known() const { return entry.kinds != 0; }
};

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    return c.isLetterOrNumber() || c.isMark();
}

// Apostrophes, hyphens and ampersands inside a word ("O'Brien", "Jean-Luc", "AT&T").
bool isInnerJoiner(QChar c)
{
    return c == u'\'' || c == u'\u2019' || c == u'-' || c == u'&';
}

template<std::size_t N>
constexpr std::size_t longest(const std::array<std::string_view, N> &words)
{
    std::size_t length = 0;
    for (std::string_view word : words)
        length = std::max(length, word.size());
    return length;
}

// For each first byte, the lengths (in bytes) of the list's words that
// begin with it, as bits: most words are ruled out by one look.
template<std::size_t N>
constexpr std::array<std::uint32_t, 256> firstByteLengths(const std::array<std::string_view, N> &words)
{
    std::array<std::uint32_t, 256> lengths{};
    for (std::string_view word : words)
        lengths[static_cast<unsigned char>(word.front())] |= std::uint32_t(1) << word.size();
    return lengths;
}

// The lists below hold short words only: a longer word is none of them.
template<const auto &sortedWords>
bool contains(std::string_view word)
{
    constexpr std::size_t limit = longest(sortedWords);
    static_assert(limit < 32);
    static constexpr std::array<std::uint32_t, 256> lengths = firstByteLengths(sortedWords);
    if (word.empty() || word.size() > limit ||
        !(lengths[static_cast<unsigned char>(word.front())] & (std::uint32_t(1) << word.size())))
        return false;
    return std::binary_search(sortedWords.begin(), sortedWords.end(), word);
}

constexpr std::array<std::string_view, 28> connectorWords{
    "&", "al", "and", "bin", "da", "das", "de", "del", "della", "den", "der", "di", "do", "dos", "du", "el",
    "for", "für", "la", "le", "les", "of", "und", "van", "vom", "von", "y", "zu"};

// Particles inside a person's name ("Lula da Silva", "Ursula von der Leyen").
constexpr std::array<std::string_view, 21> nameParticles{"al", "bin", "da", "das", "de", "del", "della", "den",
                                                         "der", "di", "do", "dos", "du", "el", "la", "le",
                                                         "ter", "van", "vom", "von", "y"};

// Capitalised words that begin sentences and greetings but are never names.
constexpr std::array<std::string_view, 79> functionWords{
    "a", "also", "an", "and", "as", "at", "best", "bonjour", "but", "by", "cheers", "ciao", "das", "dear", "der",
    "die", "ein", "eine", "el", "for", "from", "hallo", "he", "hello", "her", "hey", "hi", "his", "hola", "i",
    "if", "il", "in", "is", "it", "its", "la", "las", "le", "les", "los", "my", "no", "not", "ok", "on", "or",
    "our", "please", "re", "regards", "she", "so", "sorry", "thank", "thanks", "that", "the", "their", "then",
    "these", "they", "this", "those", "to", "today", "tomorrow", "was", "we", "what", "when", "where", "who",
    "why", "with", "yes", "yesterday", "you", "your"};

constexpr std::array<std::string_view, 11> greetingWords{"bonjour", "ciao", "dear", "hallo", "hello", "hey",
                                                         "hi", "hola", "thank", "thanks", "thx"};

constexpr std::array<std::string_view, 18> placeWords{"across", "around", "at", "between", "from", "in",
                                                      "inside", "into", "near", "outside", "through", "to",
                                                      "toward", "towards", "via", "visit", "visited", "visiting"};

// Words before a name that announce a person: verbs of talking to someone,
// and roles ("my colleague Aziza").
constexpr std::array<std::string_view, 60> personCueWords{
    "ask", "asked", "assistant", "aunt", "boss", "brother", "call", "cc", "classmate", "client", "colleague",
    "cousin", "coworker", "customer", "daughter", "director", "dm", "doctor", "driver", "email", "emailed",
    "father", "flatmate", "friend", "husband", "intern", "invite", "invited", "landlord", "lawyer",
    "manager", "mentor", "message", "messaged", "mother", "neighbor", "neighbour", "nephew", "niece",
    "partner", "ping", "pinged", "remind", "reminded", "roommate", "sister", "son", "student", "supervisor",
    "teacher", "teammate", "tell", "tenant", "text", "told", "tutor", "uncle", "user", "welcome", "wife"};

// Last words of a closing line before a signature ("Kind regards,").
constexpr std::array<std::string_view, 9> signOffWords{"best", "cheers", "regards", "sincerely", "thanks",
                                                       "thx", "warmly", "wishes", "yours"};

// Words before a place that no person follows.
constexpr std::array<std::string_view, 11> inWords{"across", "around", "in", "inside", "near", "outside",
                                                   "through", "via", "visit", "visited", "visiting"};

constexpr std::array<std::string_view, 3> waitWords{"wait", "waited", "waiting"};

// Fields before a colon that name people ("Owner: Tui").
constexpr std::array<std::string_view, 24> fieldWords{
    "assignee", "attendees", "author", "authors", "bcc", "cc", "chair", "contact", "from", "host", "lead",
    "organiser", "organizer", "owner", "participants", "present", "presenter", "reporter", "requester",
    "reviewer", "reviewers", "speaker", "speakers", "to"};

// Words before a role that make the next word a person ("my colleague Pita").
constexpr std::array<std::string_view, 6> determinerWords{"her", "his", "my", "our", "their", "your"};

// Words that follow a name someone is addressed by ("Kojo can you …", "Dawn, please …").
constexpr std::array<std::string_view, 16> addressWords{"are", "can", "could", "did", "do", "have", "how", "please",
                                                        "pls", "plz", "what", "when", "where", "why", "will",
                                                        "would"};

// Words before a name that announce a person when the word is a listed name.
constexpr std::array<std::string_view, 2> weakCueWords{
    "from", "with"};

// Words after a name that say a person acted.
constexpr std::array<std::string_view, 73> personActWords{
    "agreed", "answered", "apologised", "apologized", "approved", "arrived", "asked", "asks", "booked",
    "bought", "brought", "called", "calls", "canceled", "cancelled", "confirmed", "cooked", "dialed",
    "dialled", "emailed", "explained", "feels", "finished", "fixed", "flew", "forgot", "gave", "got",
    "hates", "joined", "knows", "laughed", "likes", "lives", "loves", "married", "mentioned", "met", "noted",
    "owes", "paid", "phoned", "presented", "promised", "pushed", "raised", "recommended", "reopened",
    "replied", "reported", "reports", "resigned", "retired", "said", "says", "sent", "signed", "smiled",
    "studied", "studies", "suggested", "suggests", "texted", "thanked", "thinks", "told", "took", "visited",
    "walked", "wants", "won", "writes", "wrote"};

// Words after a name that fit a person but also a thing ("Ruby will"): only
// for listed names.
constexpr std::array<std::string_view, 7> weakActWords{
    "can", "could", "had", "has", "was", "will", "would"};

// Words of chat and technical notes that some name lists hold: never a name
// when written in lower case.
constexpr std::array<std::string_view, 62> lowerCaseNotNames{
    "afk", "ain", "args", "auth", "bday", "bro", "btw", "cmd", "convo", "coz", "cuz", "dev", "devs", "diff",
    "env", "eod", "fam", "fyi", "gonna", "hun", "idk", "imo", "init", "int", "irl", "lib", "libs", "lmk", "lol",
    "mins", "msg", "nvm", "ofc", "omg", "omw", "ooo", "pic", "pics", "pls", "plz", "ppl", "prod", "repo",
    "repos", "sis", "src", "str", "tbh", "thx", "tix", "tmp", "tmrw", "todo", "ttyl", "txt", "vid", "vids",
    "wanna", "wfh", "yall", "yay", "yolo"};

// Titles and legal forms that announce a name even in lower case ("dr. chen",
// "acme corp"); the shorter ones ("co", "sa", "ms word") are words too often.
constexpr std::array<std::string_view, 5> lowerCaseTitles{"dr", "mr", "mrs", "ms", "prof"};
constexpr std::array<std::string_view, 16> articleWords{"a", "an", "any", "each", "every", "her", "his", "its",
                                                       "my", "our", "some", "that", "the", "their", "this", "your"};
constexpr std::array<std::string_view, 10> lowerCaseOrgSuffixes{"bhd", "corp", "gmbh", "inc", "llc", "llp", "ltd",
                                                                "ltda", "plc", "pty"};

static_assert(std::is_sorted(connectorWords.begin(), connectorWords.end()) &&
              std::is_sorted(functionWords.begin(), functionWords.end()) &&
              std::is_sorted(greetingWords.begin(), greetingWords.end()) &&
              std::is_sorted(placeWords.begin(), placeWords.end()) &&
              std::is_sorted(nameParticles.begin(), nameParticles.end()) &&
              std::is_sorted(personCueWords.begin(), personCueWords.end()) &&
              std::is_sorted(weakCueWords.begin(), weakCueWords.end()) &&
              std::is_sorted(determinerWords.begin(), determinerWords.end()) &&
              std::is_sorted(inWords.begin(), inWords.end()) &&
              std::is_sorted(waitWords.begin(), waitWords.end()) &&
              std::is_sorted(fieldWords.begin(), fieldWords.end()) &&
              std::is_sorted(addressWords.begin(), addressWords.end()) &&
              std::is_sorted(signOffWords.begin(), signOffWords.end()) &&
              std::is_sorted(lowerCaseNotNames.begin(), lowerCaseNotNames.end()) &&
              std::is_sorted(lowerCaseTitles.begin(), lowerCaseTitles.end()) &&
              std::is_sorted(articleWords.begin(), articleWords.end()) &&
              std::is_sorted(lowerCaseOrgSuffixes.begin(), lowerCaseOrgSuffixes.end()) &&
              std::is_sorted(personActWords.begin(), personActWords.end()) &&
              std::is_sorted(weakActWords.begin(), weakActWords.end()));

// Per-thread buffers reused between calls: a long text has thousands of words.
struct Scratch
{
    std::vector<Word> words;
    std::string folded;
    std::string phrase;
    std::unordered_map<std::string_view, Gazetteer::Entry> lowerEntries; // keys point into folded
};

std::string_view foldedOf(const Scratch &scratch, const Word &word)
{
    return std::string_view(scratch.folded).substr(word.foldStart, word.foldLength);
}

// "Tomás" -> "Tomas": the lists spell many names without their accents.
QString withoutAccents(QStringView word)
{
    QString plain;
    for (QChar c : word.toString().normalized(QString::NormalizationForm_D)) {
        if (!c.isMark())
            plain += c;
    }
    return plain;
}

// Whether a word on no list is spelt more like a name than an ordinary word:
// the mean score of its three-letter sequences, the word's edges included.
// Letters beyond a-z (once accents are gone) give no answer.
bool spelledLikeName(QStringView word)
{
    constexpr int threshold = 8; // a mean log ratio of 0.5, in the table's sixteenths
    if (word.size() < 3 || word.size() > 40)
        return false;
    QString plainWord;
    QStringView plain = word;
    if (std::any_of(word.begin(), word.end(), [](QChar ch) { return ch.unicode() >= 0x80; })) {
        plainWord = withoutAccents(word);
        plain = plainWord;
    }
    int previous = 0;
    int current = 0;
    int sum = 0;
    for (qsizetype i = 0; i <= plain.size(); ++i) {
        int code = 0; // the word's edge
        if (i < plain.size()) {
            const char16_t c = plain[i].toLower().unicode();
            if (c < u'a' || c > u'z')
                return false;
            code = c - u'a' + 1;
        }
        if (i > 0)
            sum += nameShapeScores[(previous * 27 + current) * 27 + code];
        previous = current;
        current = code;
    }
    return sum >= threshold * int(plain.size());
}

// "I'll", "Don't", "We're": never names.
bool isContraction(std::string_view folded)
{
    const std::size_t apostrophe = folded.rfind('\'');
    if (apostrophe == std::string_view::npos)
        return false;
    const std::string_view tail = folded.substr(apostrophe + 1);
    return tail == "ll" || tail == "m" || tail == "re" || tail == "ve" || tail == "d" || tail == "t";
}

// The Gaelic surname prefix "Mc", or its long form with an "a" after the
// "M", followed by a capital and at least two more letters: "McArthur",
// "MacLeod".
bool startsMcName(QStringView word)
{
    if (!word.startsWith(u'M'))
        return false;
    qsizetype at = 1;
    if (at < word.size() && word[at] == u'a')
        ++at;
    if (at >= word.size() || word[at] != u'c')
        return false;
    ++at;
    return word.size() > at + 2 && word[at].isUpper();
}

// A word on no list: a name when its parts are ("Okonkwo-Adeyemi", "O'Connor")
// or it is spelt as only names are ("McAllister").
bool looksLikeName(QStringView word, const Gazetteer &gazetteer)
{
    if (startsMcName(word))
        return true;
    // Patronymics ("Jónsdóttir", "Sigurðsson"), and words with the letters eth
    // and thorn, which English text holds only in Icelandic names ("Guðrún").
    if (word.size() >= 7 && (word.endsWith(u"dóttir", Qt::CaseInsensitive) || word.endsWith(u"dottir", Qt::CaseInsensitive) ||
                             word.endsWith(u"sson", Qt::CaseInsensitive)))
        return true;
    if (word.size() >= 3 && std::any_of(word.begin(), word.end(), [](QChar c) {
            return c == u'ð' || c == u'Ð' || c == u'þ' || c == u'Þ';
        }))
        return true;
    if (std::none_of(word.begin(), word.end(), isInnerJoiner) ||
        std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); })) // "Sep-19-2022"
        return false;
    bool anyName = false;
    qsizetype partStart = 0;
    for (qsizetype i = 0; i <= word.size(); ++i) {
        if (i < word.size() && !isInnerJoiner(word[i]))
            continue;
        const QStringView part = word.sliced(partStart, i - partStart);
        partStart = i + 1;
        if (part.size() < 2) // the O of O'Connor, the D of D'Angelo
            continue;
        const Gazetteer::Entry entry = gazetteer.lookup(part);
        if (entry.has(Gazetteer::personName) && !entry.has(Gazetteer::commonWord))
            anyName = true;
        else if (entry.has(Gazetteer::commonWord) && !entry.has(Gazetteer::personName))
            return false;
    }
    return anyName;
}

// "tanaka-san", "ravi-ji": a listed name with an honorific after a hyphen.
bool hasHonorific(QStringView word, const Gazetteer &gazetteer)
{
    const qsizetype hyphen = word.lastIndexOf(u'-');
    if (hyphen < 2)
        return false;
    const QStringView tail = word.sliced(hyphen + 1);
    static constexpr std::array<std::u16string_view, 7> honorifics{u"chan", u"ji", u"kun", u"sama", u"san", u"sensei", u"ssi"};
    if (std::none_of(honorifics.begin(), honorifics.end(), [&](std::u16string_view h) { return tail == QStringView(h); }))
        return false;
    const Gazetteer::Entry entry = gazetteer.lookup(word.first(hyphen));
    return entry.has(Gazetteer::personName) && !entry.has(Gazetteer::commonWord);
}

void tokenize(QStringView text, const Gazetteer &gazetteer, Scratch &scratch)
{
    std::vector<Word> &words = scratch.words;
    words.clear();
    scratch.folded.clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool sentenceBoundary = true;
    bool lineBoundary = true;
    bool clauseBoundary = true;
    int newlines = 0;
    bool onlyBlanks = false;
    bool commaOnly = true;
    qsizetype gapStart = 0;
    while (i < n) {
        const QChar c = text[i];
        if (!isWordChar(c) && !(c == u'&' && i + 1 < n && text[i + 1].isSpace() && i > 0 && text[i - 1].isSpace())) {
            if (c == u'.' || c == u'!' || c == u'?' || c == u':' || c == u'\n' || c == u'\r' || c == u';')
                sentenceBoundary = true;
            if (c == u'\n')
                lineBoundary = true;
            if (c == u'\n' && ++newlines >= 2)
                clauseBoundary = true;
            if (c == u'.' || c == u'!' || c == u'?')
                clauseBoundary = true;
            if (c != u' ' && c != u'\t')
                onlyBlanks = false;
            if (c != u' ' && c != u',')
                commaOnly = false;
            ++i;
            continue;
        }
        Word word;
        word.start = i;
        if (c == u'&') {
            ++i;
        } else {
            while (i < n) {
                if (isWordChar(text[i]) || text[i].isLowSurrogate())
                    ++i;
                else if (isInnerJoiner(text[i]) && i + 1 < n && isWordChar(text[i + 1]))
                    ++i;
                else
                    break;
            }
        }
        // Legal forms written with dots or a slash are one word ("B.V.", "S.p.A.", "A/S").
        if (c != u'&') {
            qsizetype at = word.start;
            qsizetype chunks = 0;
            while (at < n && at - word.start < 12) {
                qsizetype letters = 0;
                while (at + letters < n && text[at + letters].isLetter() && letters < 3)
                    ++letters;
                if (letters == 0 || letters > 2 || at + letters >= n || text[at + letters] != u'.')
                    break;
                at += letters + 1;
                ++chunks;
            }
            if (chunks >= 2 && at >= i && (at >= n || !isWordChar(text[at])))
                i = at;
            else if (i - word.start == 1 && i + 2 <= n && text[i] == u'/' && c.isUpper() && i + 1 < n &&
                     text[i + 1].isUpper() && (i + 2 == n || !isWordChar(text[i + 2])))
                i += 2;
        }
        word.end = i;
        if (word.end - word.start > 2 && (text[word.end - 2] == u'\'' || text[word.end - 2] == u'\u2019') &&
            text[word.end - 1] == u's')
            word.end -= 2;
        const QStringView spelling = text.sliced(word.start, word.end - word.start);
        word.foldStart = scratch.folded.size();
        Gazetteer::appendFolded(spelling, scratch.folded);
        word.foldLength = scratch.folded.size() - word.foldStart;
        const std::string_view folded = foldedOf(scratch, word);

        const QChar first = spelling.at(0);
        word.capitalised = first.isUpper() || first.isTitleCase();
        word.upperInitial = word.capitalised;
        word.possessive = word.end < i;
        // "github.com", "en_US", "name@host", "/usr/lib": part of something that is no name.
        auto gluing = [](QChar ch) {
            return ch == u'.' || ch == u'_' || ch == u'/' || ch == u'@' || ch == u'\\' || ch == u'=';
        };
        word.glued = (word.start >= 2 && gluing(text[word.start - 1]) && isWordChar(text[word.start - 2])) ||
                     (i + 1 < n && gluing(text[i]) && isWordChar(text[i + 1])) ||
                     (word.start >= 1 && (text[word.start - 1] == u'_' || text[word.start - 1] == u'/')) ||
                     (i + 1 < n && text[i] == u':' && text[i + 1] == u'/'); // "https://"
        word.allCaps = spelling.size() >= 2 && std::none_of(spelling.begin(), spelling.end(), [](QChar ch) {
                           return ch.isLower();
                       }) && std::any_of(spelling.begin(), spelling.end(), [](QChar ch) { return ch.isUpper(); });
        word.connector = !word.capitalised && contains<connectorWords>(folded);
        word.particle = word.connector && contains<nameParticles>(folded);
        word.joinsPrevious = !words.empty() && onlyBlanks;
        word.afterDot = !words.empty() && text.sliced(gapStart, word.start - gapStart) == u". ";
        word.sentenceStart = sentenceBoundary;
        word.clauseStart = clauseBoundary;
        word.lineStart = lineBoundary;
        if (!words.empty() && commaOnly) {
            const Word &previous = words.back();
            const std::string_view previousFolded = foldedOf(scratch, previous);
            // "cc Ana, Zawadi and Farzaneh": a list after a cue stays cued.
            const bool listed = previous.afterCue && previous.upperInitial &&
                                text.sliced(gapStart, word.start - gapStart).contains(u',');
            const bool listedAnd = previousFolded == "and" && words.size() >= 2 &&
                                   words[words.size() - 2].afterCue && words[words.size() - 2].upperInitial;
            // "waiting for Kittipong", "waiting on Ana".
            const bool waitedFor = (previousFolded == "for" || previousFolded == "on") && words.size() >= 2 &&
                                   previous.joinsPrevious &&
                                   contains<waitWords>(foldedOf(scratch, words[words.size() - 2]));
            word.afterCue = contains<personCueWords>(previousFolded) || listed || listedAnd || waitedFor;
            if (word.afterCue && words.size() >= 2 && words.back().joinsPrevious) {
                const std::string_view owner = foldedOf(scratch, words[words.size() - 2]);
                word.roleCue = contains<determinerWords>(owner);
            }
            word.afterWeakCue = contains<weakCueWords>(previousFolded);
            word.afterByOrFor = previousFolded == "by";
        }
        // A field that names people: "Owner: Tui", "Attendees: Ana, Zawadi".
        if (!words.empty() && text.sliced(gapStart, word.start - gapStart).trimmed() == u":")
            word.afterCue = contains<fieldWords>(foldedOf(scratch, words.back()));
        // A signature: the line after "Best," or "Kind regards,".
        if (!words.empty() && lineBoundary && text.sliced(gapStart, word.start - gapStart).trimmed() == u",")
            word.afterCue = contains<signOffWords>(foldedOf(scratch, words.back()));
        if (!words.empty() && (commaOnly || words.back().has(Gazetteer::personTitle))) {
            const std::string_view previous = foldedOf(scratch, words.back());
            word.afterGreeting = contains<greetingWords>(previous) ||
                                 (words.back().has(Gazetteer::personTitle) && words.back().afterGreeting);
            word.afterPlaceWord = !commaOnly ? false : contains<placeWords>(previous);
            word.afterInWord = word.afterPlaceWord && contains<inWords>(previous);
        }
        if (word.capitalised && (contains<functionWords>(folded) || isContraction(folded) || word.glued))
            word.capitalised = false;
        if (word.capitalised) {
            word.entry = gazetteer.lookup(folded);
            if (!word.known() && std::any_of(spelling.begin(), spelling.end(), [](QChar ch) { return ch.unicode() >= 0x80; }))
                word.entry = gazetteer.lookup(withoutAccents(spelling));
            if (!word.known() || !(word.entry.kinds & (Gazetteer::personName | Gazetteer::commonWord)))
                word.nameForm = looksLikeName(spelling, gazetteer);
            if (!word.known() && !word.nameForm) {
                word.innerCapital = !startsMcName(spelling) &&
                                    std::any_of(spelling.begin() + 1, spelling.end(), [](QChar ch) { return ch.isUpper(); }) &&
                                    std::any_of(spelling.begin(), spelling.end(), [](QChar ch) { return ch.isLower(); });
                word.spelledLikeName = !word.innerCapital && spelledLikeName(spelling);
                // Airlines and banks written as one word ("Icelandair", "Ecobank").
                if (!word.innerCapital && spelling.size() >= 6 &&
                    (folded.ends_with("air") || folded.ends_with("bank")))
                    word.entry.kinds |= Gazetteer::organization;
            }
        }
        words.push_back(word);
        sentenceBoundary = false;
        lineBoundary = false;
        clauseBoundary = false;
        newlines = 0;
        onlyBlanks = true;
        commaOnly = true;
        gapStart = word.end;
    }

    // Text written mostly in lower case (chat, quick notes): a word on the
    // name, place or organisation lists that is no ordinary word is read as
    // if it had its capital.
    // Mostly: more sentences start in lower case than with a capital, and at
    // most one word in ten has a capital ("I" aside).
    std::size_t lowerStarts = 0;
    std::size_t upperStarts = 0;
    std::size_t upperWords = 0;
    for (const Word &word : words) {
        if (word.clauseStart && text[word.start].isLetter())
            ++(word.upperInitial ? upperStarts : lowerStarts);
        const std::string_view folded = foldedOf(scratch, word);
        if (word.upperInitial && folded != "i" && !folded.starts_with("i'"))
            ++upperWords;
    }
    if (lowerStarts > upperStarts && upperWords * 10 <= words.size()) {
        for (Word &word : words) {
            const std::string_view folded = foldedOf(scratch, word);
            if (word.upperInitial || word.glued || word.connector || folded.size() < 3 ||
                contains<functionWords>(folded) || contains<lowerCaseNotNames>(folded) || isContraction(folded))
                continue;
            const QStringView spelling = text.sliced(word.start, word.end - word.start);
            Gazetteer::Entry entry = gazetteer.lookup(folded);
            if (entry.kinds == 0 && std::any_of(spelling.begin(), spelling.end(), [](QChar ch) { return ch.unicode() >= 0x80; }))
                entry = gazetteer.lookup(withoutAccents(spelling));
            constexpr uint16_t notInLowerCase = Gazetteer::commonWord | Gazetteer::notAName | Gazetteer::givenNameWord |
                                                Gazetteer::personTitle | Gazetteer::orgKeyword | Gazetteer::orgSuffix;
            if (!(entry.kinds & notInLowerCase) &&
                (entry.kinds & (Gazetteer::personName | Gazetteer::place | Gazetteer::organization))) {
                word.entry = entry;
                word.capitalised = true;
                word.lowerName = true;
            } else if (entry.kinds == 0 && hasHonorific(spelling, gazetteer)) {
                word.nameForm = true;
                word.capitalised = true;
                word.lowerName = true;
            } else if (entry.kinds == 0 && std::all_of(spelling.begin(), spelling.end(), [](QChar ch) { return ch.isLetter() || ch.isMark(); })) {
                // A word on no list: a name someone did not capitalise, or a
                // typo, a command, an abbreviation. Only a cue makes it a name.
                word.capitalised = true;
                word.lowerName = true;
                word.lowerUnknown = true;
                word.spelledLikeName = spelledLikeName(spelling);
            }
        }
    }

    // A line written in capitals (three words or more, nearly all of them in
    // capitals) is matched like ordinary capitalised text; elsewhere an
    // all-capitals word is an acronym, a name only when the organisation list
    // knows it.
    std::size_t lineStart = 0;
    while (lineStart < words.size()) {
        std::size_t lineEnd = lineStart + 1;
        while (lineEnd < words.size() && !words[lineEnd].lineStart)
            ++lineEnd;
        const auto capitals = std::size_t(std::count_if(words.begin() + std::ptrdiff_t(lineStart),
                                                        words.begin() + std::ptrdiff_t(lineEnd),
                                                        [](const Word &w) { return w.allCaps; }));
        const bool shouted = capitals >= 3 && capitals * 10 >= (lineEnd - lineStart) * 8;
        for (std::size_t k = lineStart; k < lineEnd; ++k) {
            Word &word = words[k];
            if (shouted || !word.allCaps || !word.capitalised)
                continue;
            // Country codes used as words ("the UK team", "our US office").
            const std::string_view folded = foldedOf(scratch, word);
            if (folded == "uk" || folded == "us" || folded == "usa" || folded == "uae") {
                word.entry.kinds = Gazetteer::place | Gazetteer::majorPlace;
                word.entry.longestPhrase = 0;
                word.nameForm = false;
                continue;
            }
            word.entry.kinds &= Gazetteer::organization | Gazetteer::orgSuffix | Gazetteer::orgKeyword;
            word.entry.longestPhrase = word.entry.kinds ? word.entry.longestPhrase : 0;
            word.nameForm = false;
        }
        lineStart = lineEnd;
    }

    // Names typed in lower case in any text, where the words themselves say
    // so: a common given name and a surname ("john smith", "maria garcia"),
    // names after a title ("dr. emily chen") and words before a legal form
    // ("acme corp"). A given name that is also an ordinary word ("will",
    // "mark", "rose") starts no such pair.
    auto plainLower = [&](std::size_t at) {
        const Word &w = words[at];
        if (w.upperInitial || w.glued || w.connector || w.allCaps)
            return false;
        const std::string_view folded = foldedOf(scratch, w);
        const QStringView spelling = text.sliced(w.start, w.end - w.start);
        return folded.size() >= 2 && !contains<functionWords>(folded) && !contains<lowerCaseNotNames>(folded) &&
               !contains<personActWords>(folded) && !contains<weakActWords>(folded) &&
               !contains<addressWords>(folded) &&
               std::all_of(spelling.begin(), spelling.end(), [](QChar ch) { return ch.isLetter() || ch.isMark(); });
    };
    // Lower-case words repeat a lot in prose; each is looked up once a call.
    scratch.lowerEntries.clear();
    auto entryAt = [&](std::size_t at) {
        if (words[at].known())
            return words[at].entry;
        const std::string_view folded = foldedOf(scratch, words[at]);
        const auto [it, added] = scratch.lowerEntries.try_emplace(folded);
        if (added)
            it->second = gazetteer.lookup(folded);
        return it->second;
    };
    constexpr uint16_t neverInName = Gazetteer::notAName | Gazetteer::personTitle | Gazetteer::orgSuffix |
                                     Gazetteer::orgKeyword;
    auto surnameEntry = [&](Gazetteer::Entry e) {
        return e.has(Gazetteer::personName) && !(e.kinds & neverInName) &&
               !(e.has(Gazetteer::givenNameWord) && e.has(Gazetteer::commonWord));
    };
    auto markName = [&](Word &w, Gazetteer::Entry e) {
        w.entry = e;
        w.capitalised = true;
        w.lowerName = true;
        w.nameForm = true;
    };
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        Word &word = words[k];
        if (word.glued)
            continue;
        const std::string_view folded = foldedOf(scratch, word);
        // A title in either case before names in lower case ("Dr. emily chen", "mrs jones").
        if (contains<lowerCaseTitles>(folded) && (words[k + 1].joinsPrevious || words[k + 1].afterDot)) {
            std::size_t end = k + 1;
            while (end < words.size() && end - k <= 3 && (words[end].joinsPrevious || (end == k + 1 && words[end].afterDot)) &&
                   plainLower(end)) {
                const Gazetteer::Entry e = entryAt(end);
                const bool fits = end == k + 1 ? (e.kinds == 0 || surnameEntry(e) || e.has(Gazetteer::givenName))
                                               : (e.kinds == 0 || (surnameEntry(e) && !e.has(Gazetteer::commonWord)));
                if (!fits)
                    break;
                markName(words[end], e);
                ++end;
            }
            if (end > k + 1) {
                word.entry = gazetteer.lookup(folded);
                word.capitalised = true;
                word.lowerName = true;
            }
            k = end - 1;
            continue;
        }
        if (word.upperInitial || !words[k + 1].joinsPrevious)
            continue;
        if (contains<lowerCaseOrgSuffixes>(foldedOf(scratch, words[k + 1])) && !words[k + 1].upperInitial &&
            (word.capitalised || plainLower(k))) {
            // The word before, and one more on no list ("globex widgets inc").
            if (!word.capitalised) {
                word.entry = entryAt(k);
                word.capitalised = true;
                word.lowerName = true;
            }
            if (k >= 1 && word.joinsPrevious && !words[k - 1].capitalised && plainLower(k - 1) &&
                entryAt(k - 1).kinds == 0) {
                words[k - 1].capitalised = true;
                words[k - 1].lowerName = true;
            }
            Word &suffix = words[k + 1];
            suffix.entry = gazetteer.lookup(foldedOf(scratch, suffix));
            suffix.capitalised = true;
            suffix.lowerName = true;
            ++k;
            continue;
        }
        if (!plainLower(k) || words[k + 1].upperInitial || !plainLower(k + 1))
            continue;
        // Two letters are too often something else ("ed file").
        if (folded.size() < 3)
            continue;
        const Gazetteer::Entry first = entryAt(k);
        const bool givenFirst = !(first.kinds & (neverInName | Gazetteer::givenNameWord)) &&
                                (first.has(Gazetteer::givenName) ||
                                 (first.has(Gazetteer::listedGivenName) && !first.has(Gazetteer::commonWord)));
        if (!givenFirst)
            continue;
        const Gazetteer::Entry second = entryAt(k + 1);
        if (!surnameEntry(second))
            continue;
        // A given name that is also a large place takes only a surname that is no word ("valencia office").
        if (first.has(Gazetteer::majorPlace) && second.has(Gazetteer::commonWord))
            continue;
        // Two ordinary words after an article are a thing ("the heather moor", "a robin redbreast").
        if (first.has(Gazetteer::commonWord) && second.has(Gazetteer::commonWord) && k > 0 &&
            words[k].joinsPrevious && contains<articleWords>(foldedOf(scratch, words[k - 1])))
            continue;
        markName(word, first);
        markName(words[k + 1], second);
        ++k;
    }

    // Cues that span a few words: a name someone is addressed by, and a name
    // beside "and I" or beside another name before a verb.
    auto lowerAt = [&](std::size_t at) {
        return at < words.size() && words[at].joinsPrevious && !words[at].upperInitial;
    };
    auto foldedAt = [&](std::size_t at) { return foldedOf(scratch, words[at]); };
    auto personVerbAt = [&](std::size_t at) {
        if (!lowerAt(at))
            return false;
        const std::string_view verb = foldedAt(at);
        return contains<personActWords>(verb) || contains<weakActWords>(verb) ||
               (verb.size() > 4 && verb.ends_with("ed"));
    };
    for (std::size_t k = 0; k < words.size(); ++k) {
        Word &word = words[k];
        // Surnames spelt like articles, last in a name ("Quang Le", "Anirban Das").
        if (!word.capitalised && word.upperInitial && !word.sentenceStart && word.joinsPrevious && k > 0 &&
            (foldedAt(k) == "das" || foldedAt(k) == "le") && words[k - 1].capitalised && !words[k - 1].allCaps &&
            !words[k - 1].innerCapital && !words[k - 1].has(Gazetteer::commonWord) &&
            !(k + 1 < words.size() && words[k + 1].joinsPrevious && words[k + 1].upperInitial)) {
            word.capitalised = true;
            word.entry = gazetteer.lookup(foldedAt(k));
        }
        if (!word.capitalised || word.connector)
            continue;
        // "Kojo can you …", "kojo where did you …", "Dawn please …": first in a sentence or a line.
        if ((word.sentenceStart || word.lineStart) && k + 1 < words.size() && !words[k + 1].upperInitial &&
            contains<addressWords>(foldedAt(k + 1))) {
            const std::string_view next = foldedAt(k + 1);
            bool you = next == "please" || next == "pls" || next == "plz";
            for (std::size_t m = k + 2; m < std::min(words.size(), k + 4) && !you; ++m)
                you = foldedAt(m) == "you" || foldedAt(m) == "u";
            word.spokenTo = you;
        }
        // "Faith and I", "me and Kojo".
        if (k + 2 < words.size() && lowerAt(k + 1) && foldedAt(k + 1) == "and" && words[k + 2].joinsPrevious &&
            (foldedAt(k + 2) == "i" || foldedAt(k + 2) == "me"))
            word.pairedName = true;
        if (k >= 2 && words[k - 1].joinsPrevious && word.joinsPrevious && foldedAt(k - 1) == "and" &&
            foldedAt(k - 2) == "me")
            word.pairedName = true;
        // "Dale and Hazel wrapped up …": two names joined by "and", then a verb.
        if (k + 2 < words.size() && lowerAt(k + 1) && foldedAt(k + 1) == "and" && words[k + 2].joinsPrevious &&
            words[k + 2].capitalised && personVerbAt(k + 3)) {
            Word &other = words[k + 2];
            auto named = [](const Word &w) { return w.has(Gazetteer::personName) || w.nameForm; };
            auto unknown = [](const Word &w) { return !w.known() && !w.allCaps && !w.innerCapital; };
            if ((named(word) && (named(other) || unknown(other))) || (unknown(word) && named(other))) {
                word.pairedName = true;
                other.pairedName = true;
            }
        }
    }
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
    thread_local Scratch scratch;
    tokenize(text, m_gazetteer, scratch);
    const std::vector<Word> &words = scratch.words;
    // In German every noun is capitalised: only listed names join a person.
    const bool german = m_language == u"de";

    auto isName = [&](const Word &w) { return w.has(Gazetteer::personName) || w.nameForm; };
    // A name that is no ordinary word, or a common given name ("Maria").
    auto isStrongName = [&](const Word &w) {
        return (w.has(Gazetteer::personName) &&
                (!w.has(Gazetteer::commonWord) ||
                 (w.has(Gazetteer::givenName) && !w.has(Gazetteer::givenNameWord)))) ||
               w.nameForm;
    };
    auto isUnknown = [&](const Word &w) { return !w.known() && !w.nameForm && !w.allCaps && !w.innerCapital; };
    // May stand in a person's name at all.
    auto isPersonWord = [&](const Word &w) {
        return w.capitalised && !w.connector &&
               !(w.entry.kinds & (Gazetteer::notAName | Gazetteer::orgKeyword | Gazetteer::orgSuffix |
                                  Gazetteer::personTitle)) &&
               (isName(w) || (isUnknown(w) && !german));
    };

    std::vector<std::size_t> nextKeyword;
    std::vector<std::size_t> nextSuffix;
    std::size_t i = 0;
    while (i < words.size()) {
        if (!words[i].capitalised) {
            ++i;
            continue;
        }
        // A run: capitalised words separated by blanks, with connectors between them.
        const std::size_t runStart = i;
        std::size_t j = i + 1;
        auto joins = [&](std::size_t at) {
            return words[at].joinsPrevious ||
                   (words[at].afterDot && words[at - 1].has(Gazetteer::personTitle));
        };
        while (j < words.size() && joins(j)) {
            if (words[j].capitalised) {
                ++j;
                continue;
            }
            // Up to two connectors before the next capitalised word ("Ursula von der Leyen").
            std::size_t after = j;
            while (after < words.size() && after - j < 2 && words[after].connector && joins(after))
                ++after;
            if (after > j && after < words.size() && joins(after) && words[after].capitalised)
                j = after;
            else
                break;
        }
        i = j;
        const std::size_t runEnd = j;
        auto at = [&](std::size_t k) -> const Word & { return words[k]; };

        // The next organisation word and legal suffix at or after each word,
        // found in one pass from the end so that a long run stays linear.
        nextKeyword.assign(runEnd - runStart + 1, runEnd);
        nextSuffix.assign(runEnd - runStart + 1, runEnd);
        for (std::size_t m = runEnd; m-- > runStart;) {
            nextKeyword[m - runStart] = at(m).has(Gazetteer::orgKeyword) ? m : nextKeyword[m - runStart + 1];
            nextSuffix[m - runStart] = at(m).has(Gazetteer::orgSuffix) ? m : nextSuffix[m - runStart + 1];
        }

        auto add = [&](NameTag tag, std::size_t from, std::size_t to) { // [from, to) of words
            result.push_back({tag, at(from).start, at(to - 1).end - at(from).start});
        };
        // A place that is also a word counts after "in", "from" …, or as a large
        // city in the middle of a sentence ("the Nice office", not "Nice work").
        auto placeFits = [&](const Word &w) {
            return !w.has(Gazetteer::commonWord) || w.afterPlaceWord ||
                   (w.has(Gazetteer::majorPlace) && !w.sentenceStart);
        };

        std::size_t k = runStart;
        while (k < runEnd) {
            const Word &word = at(k);
            if (word.connector || !word.capitalised) {
                ++k;
                continue;
            }

            // Organisation closed by a legal suffix or an organisation word within a
            // few words; places and further organisation words after it, and an
            // "of …" tail, belong to it ("TAP Air Portugal", "University of Oxford").
            const std::size_t suffixAt = k + 1 < runEnd ? nextSuffix[k + 1 - runStart] : runEnd;
            const std::size_t keywordAt = nextKeyword[k - runStart];
            const std::size_t markAt = std::min(suffixAt, keywordAt);
            if (markAt < runEnd && markAt - k <= 5 && !word.has(Gazetteer::personTitle)) {
                std::size_t end = markAt + 1;
                while (end < runEnd) {
                    // "and" after a whole organisation starts the next one.
                    const bool tailConnector = at(end).connector && foldedOf(scratch, at(end)) != "and";
                    if (tailConnector && end + 1 < runEnd && !at(end + 1).connector) {
                        // "of Buenos Aires": a few words, so a title-cased page is not one name.
                        const std::size_t tailStart = end + 1;
                        end += 2;
                        while (end < runEnd && !at(end).connector && end - tailStart < 3)
                            ++end;
                    } else if (at(end).entry.kinds & (Gazetteer::place | Gazetteer::organization |
                                                        Gazetteer::orgSuffix | Gazetteer::orgKeyword)) {
                        ++end;
                    } else if (end + 2 < runEnd && at(end).capitalised && !at(end).connector && at(end + 1).connector &&
                               !at(end + 2).connector) {
                        ++end; // "Consulate General of Japan": a word before the "of …" tail

                    } else {
                        break;
                    }
                }
                if (end - k >= 2) {
                    add(NameTag::organizationName, k, end);
                    k = end;
                    continue;
                }
            }

            // Known multi-word places and organisations ("New York", "Goldman Sachs").
            if (word.entry.longestPhrase >= 2) {
                std::size_t matched = 0;
                Gazetteer::Entry phraseEntry;
                for (std::size_t count = std::min<std::size_t>(word.entry.longestPhrase, runEnd - k); count >= 2;
                     --count) {
                    if (at(k + count - 1).connector)
                        continue;
                    scratch.phrase.clear();
                    for (std::size_t m = k; m < k + count; ++m) {
                        if (m > k)
                            scratch.phrase += ' ';
                        scratch.phrase += foldedOf(scratch, at(m));
                    }
                    phraseEntry = m_gazetteer.lookup(scratch.phrase);
                    // "Dear Sandy Hill": after a greeting a place phrase made of names is a person.
                    // So is one followed by a verb of saying ("Sandy Hill called").
                    const std::size_t after = k + count;
                    const bool actsAfter = after < words.size() && words[after].joinsPrevious &&
                                           !words[after].upperInitial &&
                                           contains<personActWords>(foldedOf(scratch, words[after]));
                    const bool personCued = (word.afterGreeting || word.afterCue || actsAfter) && isPersonWord(word) &&
                                            word.has(Gazetteer::listedGivenName) &&
                                            !phraseEntry.has(Gazetteer::organization);
                    if ((phraseEntry.kinds & (Gazetteer::place | Gazetteer::organization)) && !personCued) {
                        matched = count;
                        break;
                    }
                }
                if (matched) {
                    add(phraseEntry.has(Gazetteer::organization) ? NameTag::organizationName : NameTag::placeName,
                        k, k + matched);
                    k += matched;
                    continue;
                }
            }

            // A person announced by a title; the title stays outside the name.
            if (word.has(Gazetteer::personTitle)) {
                std::size_t end = k + 1;
                while (end < runEnd && end - k <= 3 && isPersonWord(at(end)))
                    ++end;
                if (end > k + 1)
                    add(NameTag::personalName, k + 1, end);
                k = std::max(end, k + 1);
                continue;
            }

            // A person: name words, with unknown capitalised words beside them.
            if (isPersonWord(word)) {
                std::size_t end = k + 1;
                while (end < runEnd && end - k < 4) {
                    if (isPersonWord(at(end)) && !(at(end).has(Gazetteer::majorPlace) && !isName(at(end)))) {
                        ++end;
                    } else if (at(end).particle && end + 1 < runEnd && isPersonWord(at(end + 1))) {
                        end += 2; // "Lula da Silva"
                    } else if (at(end).particle && end + 2 < runEnd && at(end + 1).particle &&
                               isPersonWord(at(end + 2))) {
                        end += 3; // "Ursula von der Leyen"
                    } else if (isStrongName(at(end - 1)) && at(end).capitalised && !at(end).connector &&
                               at(end).entry.kinds == Gazetteer::commonWord) {
                        ++end; // a surname that is also a word, after a name ("Emmanuel Macron")
                        break;
                    } else {
                        break;
                    }
                }
                // Cues around the words: a greeting or a title before them, a verb
                // of talking or a role before ("ask", "my colleague"), a verb after
                // ("said", "wrote"). "with", "from", "will" and "'s" fit things as
                // well, so they count only for listed names, or two of them together.
                // A name that is also a word must be a given name to be cued ("with Hunter", not "with Patch").
                auto cueable = [&](const Word &w) {
                    return isUnknown(w) || w.nameForm ||
                           (w.has(Gazetteer::personName) &&
                            (!w.has(Gazetteer::commonWord) || w.has(Gazetteer::listedGivenName)));
                };
                // A word on no list spelt like a name takes the weak cues too.
                auto nameLike = [&](const Word &w) { return isUnknown(w) && w.spelledLikeName; };
                bool anyName = false;
                for (std::size_t m = k; m < end; ++m)
                    anyName = anyName || (isName(at(m)) && cueable(at(m))) || nameLike(at(m));
                const Word *next = end < words.size() && words[end].joinsPrevious && !words[end].upperInitial
                                       ? &words[end]
                                       : nullptr;
                const std::string_view nextFolded = next ? foldedOf(scratch, *next) : std::string_view();
                const bool actsAfter = contains<personActWords>(nextFolded);
                const bool weakAfter = contains<weakActWords>(nextFolded) || at(end - 1).possessive;
                const bool placeLike = end - k == 1 && (word.has(Gazetteer::organization) || word.has(Gazetteer::majorPlace) ||
                                                        (word.has(Gazetteer::place) && (word.afterPlaceWord || !isName(word))));
                // Addressed by name, "X and I", or a role with a determiner: no thing fits there.
                const bool strongCue = word.spokenTo || word.pairedName || word.roleCue;
                // Chat in lower case: "chebet is out today", "nafula and …".
                const bool chatSubject = word.lowerUnknown && word.sentenceStart && nameLike(word) &&
                                         (nextFolded == "is" || nextFolded == "was" || nextFolded == "and");
                const bool cue = word.afterGreeting || chatSubject || (word.afterByOrFor && nameLike(word)) ||
                                 (!placeLike && strongCue && (cueable(word) || (word.roleCue && isName(word)))) ||
                                 (!placeLike && cueable(word) && (word.afterCue || actsAfter ||
                                                 ((word.afterWeakCue || weakAfter) && anyName) ||
                                                 (word.afterWeakCue && weakAfter)));
                // A sentence that starts with an ordinary word ("Call Maria") keeps it out.
                if (end - k >= 2 && word.sentenceStart && !cue && !isStrongName(word) &&
                    !word.has(Gazetteer::givenNameWord) && !isUnknown(word)) {
                    ++k;
                    continue;
                }
                // Names that are no country or large city; a given name that is
                // also a word ("Mark", "Grace") counts beside another name.
                std::size_t strong = 0;
                std::size_t names = 0;
                std::size_t majorPlaces = 0;
                bool anyStrong = false;
                for (std::size_t m = k; m < end; ++m) {
                    if (at(m).particle)
                        continue;
                    anyStrong = anyStrong || isStrongName(at(m));
                    majorPlaces += at(m).has(Gazetteer::majorPlace) ? 1 : 0;
                    strong += isStrongName(at(m)) &&
                                      (!at(m).has(Gazetteer::majorPlace) || at(m).has(Gazetteer::givenName))
                                  ? 1
                                  : 0;
                    names += isName(at(m)) ? 1 : 0;
                }
                // A known organisation with more words after it ("Siemens Healthineers").
                if (end - k >= 2 && !cue && word.has(Gazetteer::organization) && !word.has(Gazetteer::givenName)) {
                    add(NameTag::organizationName, k, end);
                    k = end;
                    continue;
                }
                bool person = false;
                if (cue) {
                    person = true;
                } else if (end - k >= 2) {
                    // Names that are also large places need one that is not ("Florence Nightingale").
                    // A given name and more listed names ("Rose Young", "Hunter Brooks").
                    std::size_t words = 0;
                    for (std::size_t m = k; m < end; ++m)
                        words += at(m).particle ? 0 : 1;
                    person = strong > 0 || (word.has(Gazetteer::givenNameWord) && names >= 2) ||
                             (anyStrong && names >= 2 && majorPlaces < names) ||
                             (names >= 2 && names == words && majorPlaces < names && word.has(Gazetteer::listedGivenName)) ||
                             // A given name that is also a word and a surname on no list ("Hope Tamberlane").
                             (words == 2 && word.has(Gazetteer::listedGivenName) && isUnknown(at(end - 1)));
                } else if (word.has(Gazetteer::organization) || word.has(Gazetteer::majorPlace) ||
                           (word.has(Gazetteer::place) && word.afterPlaceWord && !word.has(Gazetteer::givenName))) {
                    person = false;
                } else if (german) {
                    // Every noun is capitalised: alone, only a common given name.
                    person = word.has(Gazetteer::givenName) && !word.has(Gazetteer::givenNameWord);
                } else if (isStrongName(word)) {
                    person = true;
                } else if (word.has(Gazetteer::givenNameWord)) {
                    // "…, Grace was out": alone mid-sentence, not in a title-cased phrase.
                    // A sentence's first word before it may be a verb ("Ask Jack to …").
                    const bool alone = k == runStart || (k == runStart + 1 && at(runStart).sentenceStart);
                    person = !word.sentenceStart && alone && end == runEnd;
                }
                if (person) {
                    add(NameTag::personalName, k, end);
                    k = end;
                    continue;
                }
            }

            if (word.has(Gazetteer::organization) && !word.has(Gazetteer::notAName)) {
                add(NameTag::organizationName, k, k + 1);
            } else if (word.has(Gazetteer::place) && placeFits(word) && !word.has(Gazetteer::notAName)) {
                add(NameTag::placeName, k, k + 1);
            } else if (word.afterInWord && isUnknown(word) && word.spelledLikeName && runEnd == k + 1) {
                add(NameTag::placeName, k, k + 1); // a town on no list ("two nights in Lalibela")
            }
            ++k;
        }
    }
    return result;
}

} // namespace solvane
