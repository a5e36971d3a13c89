#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace solvane {

// The word lists behind the name tagger, compiled into the program at build
// time. Loaded once per process; read-only afterwards.
class Gazetteer
{
public:
    enum Kind : uint16_t {
        firstName = 1 << 0,
        ambiguousFirstName = 1 << 1, // also an ordinary word: a name only with a surname after it
        surname = 1 << 2,
        place = 1 << 3,
        company = 1 << 4,
        orgSuffix = 1 << 5,
        orgKeyword = 1 << 6,
        personTitle = 1 << 7,
    };

    static const Gazetteer &shared();

    // The kinds of an exact word or phrase (words joined by single spaces).
    uint16_t kinds(const QString &phrase) const { return m_entries.value(phrase, 0); }
    bool has(const QString &phrase, Kind kind) const { return (kinds(phrase) & kind) != 0; }
    // The longest place or company phrase, in words.
    int longestPhrase() const { return m_longestPhrase; }
    qsizetype size() const { return m_entries.size(); }

private:
    Gazetteer();
    QHash<QString, uint16_t> m_entries;
    int m_longestPhrase = 1;
};

} // namespace solvane
