#pragma once

#include "Platform/NaturalLanguage/NameTagger.h"

namespace solvane {

class Gazetteer;

// Name tagger built on word lists and capitalisation. Runs of capitalised
// words are split into organisations (a legal suffix or an organisation word
// such as "Foundation" closing the run, known organisations), persons (known
// given names and surnames, with unknown capitalised words beside them, or
// any name after a title or a greeting) and places (cities, countries,
// regions). A name that is also an ordinary word counts only with another name
// word beside it, or after a title or greeting. Time is linear in the text.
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
