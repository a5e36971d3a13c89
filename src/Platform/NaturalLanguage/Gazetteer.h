#pragma once

#include <QStringView>
#include <cstdint>
#include <string>
#include <string_view>

namespace solvane {

// The word lists behind the name tagger: one sorted table compiled into the
// program (data/name-lists.tsv, made by scripts/make-name-lists), searched in
// place, so only the pages a search touches become resident. Read-only.
class Gazetteer
{
public:
    enum Kind : uint16_t {
        personName = 1 << 0,     // a given name or surname
        givenNameWord = 1 << 1,  // a given name that is also an ordinary word ("Will", "Grace")
        commonWord = 1 << 2,     // an ordinary lower-case English word
        notAName = 1 << 3,       // written with a capital but never a name ("Monday", "English")
        place = 1 << 4,
        organization = 1 << 5,
        orgSuffix = 1 << 6,      // legal form closing an organisation name ("GmbH")
        orgKeyword = 1 << 7,     // word marking an organisation ("Foundation", "Bank")
        personTitle = 1 << 8,
        givenName = 1 << 9,      // a common given name, a name even where it is also a word ("Maria")
        majorPlace = 1 << 10,    // a country, region or large city: a place before a name
        listedGivenName = 1 << 11, // a given name, common or also a word ("Sandy", "Hunter"), not a surname only
    };

    struct Entry
    {
        uint16_t kinds = 0;
        // The longest place or organisation phrase, in words, that starts with this word.
        uint8_t longestPhrase = 0;
        bool has(Kind kind) const { return (kinds & kind) != 0; }
    };

    static const Gazetteer &shared();

    // A word or phrase (words joined by single spaces), already in lower case, in UTF-8.
    Entry lookup(std::string_view foldedUtf8) const;
    // The same for any spelling: folds case and apostrophes first.
    Entry lookup(QStringView phrase) const;
    bool has(QStringView phrase, Kind kind) const { return lookup(phrase).has(kind); }

    // Appends the lower-case UTF-8 form of a word as the lists spell it.
    static void appendFolded(QStringView word, std::string &out);

    // The table itself, for measuring how much of it is resident.
    std::string_view table() const { return m_table; }

private:
    Gazetteer();
    std::string_view m_table;
    std::size_t m_firstByteStart[257] = {};
};

} // namespace solvane
