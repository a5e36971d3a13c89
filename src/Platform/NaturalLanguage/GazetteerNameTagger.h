#pragma once

#include "Platform/NaturalLanguage/NameTagger.h"

namespace solvane {

class Gazetteer;

// Name tagger built on word lists and capitalisation: runs of capitalised
// words are split into organisations (legal suffixes, words such as "Bank",
// known companies), persons (a known first name or a title, with the
// capitalised words after it, or a word before a known surname) and places
// (countries, regions, large cities). Capitalised words it cannot place are
// left alone, so an unknown name goes unmasked.
class GazetteerNameTagger final : public NameTagger
{
public:
    GazetteerNameTagger();
    explicit GazetteerNameTagger(const Gazetteer &gazetteer);

    void setLanguage(const QString &languageCode) override { m_language = languageCode; }
    std::vector<TaggedName> names(QStringView text) override;

private:
    const Gazetteer &m_gazetteer;
    QString m_language;
};

} // namespace solvane
