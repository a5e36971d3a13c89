#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace solvane {

enum class NameTag { personalName, organizationName, placeName };

// One name found in a text, in UTF-16 code units. A multi-word name is one range.
struct TaggedName
{
    NameTag tag = NameTag::personalName;
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TaggedName &) const = default;
};

// Finds person, organisation and place names. Word-level ranges; punctuation
// and white space never start or end a range. One instance serves one call.
class NameTagger
{
public:
    virtual ~NameTagger() = default;
    // The text's language as an ISO 639-1 code ("en", "de"); unset means the
    // tagger decides for itself.
    virtual void setLanguage(const QString &languageCode) = 0;
    // Names in text order.
    virtual std::vector<TaggedName> names(QStringView text) = 0;
};

} // namespace solvane
