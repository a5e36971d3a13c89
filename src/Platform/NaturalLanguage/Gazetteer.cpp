#include "Platform/NaturalLanguage/Gazetteer.h"

#include <QByteArrayView>
#include <cstddef>

namespace solvane {

extern const char gazetteerTable[];
extern const std::size_t gazetteerTableSize;

namespace {
uint16_t kindOf(char letter)
{
    switch (letter) {
    case 'F': return Gazetteer::firstName;
    case 'A': return Gazetteer::ambiguousFirstName;
    case 'S': return Gazetteer::surname;
    case 'P': return Gazetteer::place;
    case 'C': return Gazetteer::company;
    case 'X': return Gazetteer::orgSuffix;
    case 'K': return Gazetteer::orgKeyword;
    case 'T': return Gazetteer::personTitle;
    default: return 0;
    }
}
} // namespace

const Gazetteer &Gazetteer::shared()
{
    static const Gazetteer instance;
    return instance;
}

Gazetteer::Gazetteer()
{
    const QByteArrayView table(gazetteerTable, qsizetype(gazetteerTableSize));
    qsizetype lineStart = 0;
    while (lineStart < table.size()) {
        qsizetype lineEnd = table.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = table.size();
        const QByteArrayView line = table.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.size() < 3 || line[1] != '\t')
            continue;
        const uint16_t kind = kindOf(line[0]);
        const QString phrase = QString::fromUtf8(line.sliced(2));
        m_entries[phrase] |= kind;
        if (kind & (place | company))
            m_longestPhrase = std::max(m_longestPhrase, int(phrase.count(u' ')) + 1);
    }
}

} // namespace solvane
