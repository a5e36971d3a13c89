/*
 * Searches, without copying, a sorted table of "key\tkinds\n" lines that is linked into the
 * program between two symbols. The constructor indexes where the lines of each first byte begin,
 * so each lookup binary-searches only one slice. A QStringView lookup first folds the spelling
 * with appendFolded, and the letters of a matching line become an Entry through parseKinds. A
 * single shared instance is built on first use.
 */
#include "Platform/NaturalLanguage/Gazetteer.h"

extern "C" const char solvaneNameLists[];
extern "C" const char solvaneNameListsEnd[];

namespace solvane {

namespace {

// Each letter sets one kind bit, and a digit sets longestPhrase; if there are several digits, the
// last one wins. Unknown letters are ignored. For example, "NF2" gives personName | givenName with
// longestPhrase 2.
Gazetteer::Entry parseKinds(std::string_view letters)
{
    Gazetteer::Entry entry;
    for (char c : letters) {
        switch (c) {
        case 'N': entry.kinds |= Gazetteer::personName; break;
        case 'G': entry.kinds |= Gazetteer::givenNameWord; break;
        case 'W': entry.kinds |= Gazetteer::commonWord; break;
        case 'S': entry.kinds |= Gazetteer::notAName; break;
        case 'P': entry.kinds |= Gazetteer::place; break;
        case 'C': entry.kinds |= Gazetteer::organization; break;
        case 'X': entry.kinds |= Gazetteer::orgSuffix; break;
        case 'K': entry.kinds |= Gazetteer::orgKeyword; break;
        case 'T': entry.kinds |= Gazetteer::personTitle; break;
        case 'F': entry.kinds |= Gazetteer::givenName; break;
        case 'M': entry.kinds |= Gazetteer::majorPlace; break;
        case 'A': entry.kinds |= Gazetteer::listedGivenName; break;
        default:
            if (c >= '1' && c <= '9')
                entry.longestPhrase = uint8_t(c - '0');
        }
    }
    return entry;
}

} // namespace

const Gazetteer &Gazetteer::shared()
{
    // A function-local static is built once; C++ makes its first-use initialisation thread-safe.
    static const Gazetteer instance;
    return instance;
}

Gazetteer::Gazetteer()
    : m_table(solvaneNameLists, std::size_t(solvaneNameListsEnd - solvaneNameLists))
{
    // Where the keys of each first byte begin: a lookup then searches only
    // among keys with its own first byte.
    for (unsigned byte = 0; byte < 256; ++byte) {
        // Lines are sorted by byte, so each byte's start lies at or after the previous byte's
        // start. The search finds the first line whose first byte is not below `byte`. If no line
        // starts with 'q', for example, the start for 'q' equals the start for 'r'.
        std::size_t low = byte == 0 ? 0 : m_firstByteStart[byte - 1];
        std::size_t high = m_table.size();
        while (low < high) {
            std::size_t mid = low + (high - low) / 2;
            // Backing up to the line start means each probe compares a whole line's first byte.
            while (mid > low && m_table[mid - 1] != '\n')
                --mid;
            if (static_cast<unsigned char>(m_table[mid]) < byte) {
                const std::size_t end = m_table.find('\n', mid);
                low = end == std::string_view::npos ? m_table.size() : end + 1;
            } else {
                high = mid;
            }
        }
        m_firstByteStart[byte] = low;
    }
    // A sentinel, so that lookup can read [first + 1] even when the first byte is 255.
    m_firstByteStart[256] = m_table.size();
}

// Binary search over the sorted lines "key\tkinds\n": a probe lands anywhere
// in a line, backs up to its start and compares the key in place.
Gazetteer::Entry Gazetteer::lookup(std::string_view key) const
{
    // An Entry with kinds 0 means that no list holds the key.
    if (key.empty())
        return {};
    const auto first = static_cast<unsigned char>(key[0]);
    std::size_t low = m_firstByteStart[first];    // start of the first line not yet ruled out
    std::size_t high = m_firstByteStart[first + 1]; // end of the last such line
    const char *table = m_table.data();
    const std::size_t size = m_table.size();
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        while (mid > low && table[mid - 1] != '\n')
            --mid;
        std::size_t at = mid;
        std::size_t matched = 0;
        while (matched < key.size() && at < size && table[at] == key[matched]) {
            ++at;
            ++matched;
        }
        // Reaching the table's end before a tab or a mismatch is reported as not found.
        if (at >= size)
            return {};
        // The comparison uses unsigned bytes, and a tab ends the line's key, so a key sorts before
        // the longer keys it prefixes: "ann" comes before "anna".
        int order = 0;
        if (matched == key.size())
            order = table[at] == '\t' ? 0 : 1; // the line's key is longer
        else if (table[at] == '\t')
            order = -1; // the line's key is a prefix of the key
        else
            order = static_cast<unsigned char>(table[at]) < static_cast<unsigned char>(key[matched]) ? -1 : 1;
        if (order == 0) {
            const std::size_t end = m_table.find('\n', at);
            // The kinds letters run from just after the tab up to the newline, or up to the
            // table's end on a last line that has none.
            return parseKinds(m_table.substr(at + 1, (end == std::string_view::npos ? size : end) - at - 1));
        }
        if (order < 0) {
            while (at < size && table[at] != '\n')
                ++at;
            // Moves low to the start of the line after the probed one, so low always points at a
            // line start.
            low = at + 1;
        } else {
            high = mid;
        }
    }
    return {};
}

Gazetteer::Entry Gazetteer::lookup(QStringView phrase) const
{
    std::string folded;
    appendFolded(phrase, folded);
    return lookup(folded);
}

void Gazetteer::appendFolded(QStringView word, std::string &out)
{
    // At most four UTF-8 bytes per UTF-16 unit; written in place, then trimmed.
    const std::size_t begin = out.size();
    out.resize(begin + std::size_t(word.size()) * 4);
    char *to = out.data() + begin;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t c = word[i].unicode();
        if (c < 0x80) {
            *to++ = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(word[i], word[i + 1]);
            ++i;
        }
        // The typographic apostrophe folds to ASCII, so "O’Brien" and "O'Brien" give the same key.
        if (c == U'\u2019')
            c = U'\'';
        // Non-ASCII letters are lowered through Unicode case mapping, e.g. 'É' becomes 'é', which
        // is then written as two UTF-8 bytes.
        c = QChar::toLower(c);
        if (c < 0x80) {
            *to++ = char(c);
        } else if (c < 0x800) {
            *to++ = char(0xC0 | (c >> 6));
            *to++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *to++ = char(0xE0 | (c >> 12));
            *to++ = char(0x80 | ((c >> 6) & 0x3F));
            *to++ = char(0x80 | (c & 0x3F));
        } else {
            *to++ = char(0xF0 | (c >> 18));
            *to++ = char(0x80 | ((c >> 12) & 0x3F));
            *to++ = char(0x80 | ((c >> 6) & 0x3F));
            *to++ = char(0x80 | (c & 0x3F));
        }
    }
    // Trims the unused space reserved above; anything in `out` before `begin` is kept.
    out.resize(std::size_t(to - out.data()));
}

} // namespace solvane
