#include "Platform/NaturalLanguage/Gazetteer.h"

extern "C" const char solvaneNameLists[];
extern "C" const char solvaneNameListsEnd[];

namespace solvane {

namespace {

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
    static const Gazetteer instance;
    return instance;
}

Gazetteer::Gazetteer()
    : m_table(solvaneNameLists, std::size_t(solvaneNameListsEnd - solvaneNameLists))
{
}

// Binary search over the sorted lines "key\tkinds\n": a probe lands anywhere
// in a line and backs up to its start.
Gazetteer::Entry Gazetteer::lookup(std::string_view key) const
{
    if (key.empty())
        return {};
    std::size_t low = 0;            // start of the first line not yet ruled out
    std::size_t high = m_table.size(); // end of the last such line
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        while (mid > low && m_table[mid - 1] != '\n')
            --mid;
        const std::size_t tab = m_table.find('\t', mid);
        const std::size_t end = m_table.find('\n', mid);
        if (tab == std::string_view::npos || end == std::string_view::npos || tab > end)
            return {};
        const int order = m_table.substr(mid, tab - mid).compare(key);
        if (order == 0)
            return parseKinds(m_table.substr(tab + 1, end - tab - 1));
        if (order < 0)
            low = end + 1;
        else
            high = mid;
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
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t c = word[i].unicode();
        if (c < 0x80) {
            out += char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(word[i], word[i + 1]);
            ++i;
        }
        if (c == U'\u2019')
            c = U'\'';
        c = QChar::toLower(c);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

} // namespace solvane
