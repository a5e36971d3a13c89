/*
 * Finds every whole-word occurrence of each known name in the text and returns them sorted by
 * start; a shared Record, when given, counts constructions and collects setLanguage calls.
 */
#include "Platform/NaturalLanguage/FakeNameTagger.h"

#include <QStringList>
#include <algorithm>

namespace solvane {

FakeNameTagger::FakeNameTagger(std::vector<std::pair<NameTag, QString>> known, std::shared_ptr<Record> record)
    : m_known(std::move(known))
    , m_record(std::move(record))
{
    if (m_record)
        ++m_record->created;
}

void FakeNameTagger::setLanguage(const QString &languageCode)
{
    if (m_record)
        m_record->languages << languageCode;
}

std::vector<TaggedName> FakeNameTagger::names(QStringView text)
{
    std::vector<TaggedName> result;
    auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c.isMark(); };
    for (const auto &[tag, name] : m_known) {
        qsizetype from = 0;
        while ((from = text.indexOf(name, from)) >= 0) {
            const qsizetype end = from + name.size();
            // Neither neighbour may be a letter, digit or mark: in "Annabel" the name "Anna" is
            // skipped because 'b' follows it.
            const bool whole = (from == 0 || !wordChar(text[from - 1])) && (end == text.size() || !wordChar(text[end]));
            if (whole)
                result.push_back({tag, from, name.size()});
            // Searching resumes after the match, so overlapping occurrences of one name are not
            // found.
            from = end;
        }
    }
    std::sort(result.begin(), result.end(), [](const TaggedName &a, const TaggedName &b) { return a.start < b.start; });
    return result;
}

} // namespace solvane
