#pragma once

#include "Platform/NaturalLanguage/NameTagger.h"

#include <QStringList>
#include <memory>
#include <utility>

namespace solvane {

// Tags every whole-word occurrence of the names it was given. Shares a
// record of how it was used with the test that made it.
class FakeNameTagger final : public NameTagger
{
public:
    struct Record
    {
        int created = 0;
        QStringList languages; // each setLanguage call
    };

    FakeNameTagger(std::vector<std::pair<NameTag, QString>> known, std::shared_ptr<Record> record);

    void setLanguage(const QString &languageCode) override;
    std::vector<TaggedName> names(QStringView text) override;

private:
    std::vector<std::pair<NameTag, QString>> m_known;
    std::shared_ptr<Record> m_record;
};

} // namespace solvane
