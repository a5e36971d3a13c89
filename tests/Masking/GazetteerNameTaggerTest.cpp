#include "Platform/NaturalLanguage/Cld2LanguageRecognizer.h"
#include "Platform/NaturalLanguage/Gazetteer.h"
#include "Platform/NaturalLanguage/GazetteerNameTagger.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {
QStringList describe(const QString &text, const QString &language = {})
{
    GazetteerNameTagger tagger;
    if (!language.isEmpty())
        tagger.setLanguage(language);
    QStringList result;
    for (const TaggedName &name : tagger.names(text)) {
        const char *kind = name.tag == NameTag::personalName       ? "person"
                           : name.tag == NameTag::organizationName ? "org"
                                                                   : "place";
        result << QStringLiteral("%1:%2").arg(kind, text.mid(name.start, name.length));
    }
    return result;
}
} // namespace

TEST(GazetteerNameTaggerTest, GazetteerIsLoaded)
{
    const Gazetteer &gazetteer = Gazetteer::shared();
    EXPECT_TRUE(gazetteer.has("Anna", Gazetteer::firstName));
    EXPECT_TRUE(gazetteer.has("Germany", Gazetteer::place));   // from the ISO country table
    EXPECT_TRUE(gazetteer.has("Texas", Gazetteer::place));     // from the ISO subdivisions
    EXPECT_TRUE(gazetteer.has("GmbH", Gazetteer::orgSuffix));
    EXPECT_FALSE(gazetteer.has("North", Gazetteer::place));
}

TEST(GazetteerNameTaggerTest, SentencesThatMatter)
{
    struct Case
    {
        QString text;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"Anna Schmidt called yesterday.", {"person:Anna Schmidt"}},
        {"Please ask (Anna), then \"Peter Miller\".", {"person:Anna", "person:Peter Miller"}},
        {"Meeting with Dr. Kowalski tomorrow.", {"person:Kowalski"}},
        {"Summer is here. Will you come?", {}},
        {"Will Smith arrives.", {"person:Will Smith"}},
        {"The Report is due; Budget looks fine.", {}},
        {"She joined Bank of America in 2019.", {"org:Bank of America"}},
        {"Invoice from Müller Bau GmbH attached.", {"org:Müller Bau GmbH"}},
        {"He studied at the University of Oxford.", {"org:University of Oxford"}},
        {"Our partner Goldman Sachs agreed.", {"org:Goldman Sachs"}},
        {"Flights from New York to Berlin, Germany.", {"place:New York", "place:Berlin", "place:Germany"}},
        {"Maria lives in Texas.", {"person:Maria", "place:Texas"}},
        {"Anna\nSchmidt", {"person:Anna"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(c.text), c.expected) << c.text.toStdString();
}

TEST(GazetteerNameTaggerTest, GermanNounsAfterANameAreNotSwallowed)
{
    EXPECT_EQ(describe("Gestern hat Anna Schmidt Kaffee Bohnen gekauft.", "de"), (QStringList{"person:Anna Schmidt"}));
}

TEST(Cld2LanguageRecognizerTest, NamesTheDominantLanguage)
{
    Cld2LanguageRecognizer recognizer;
    EXPECT_EQ(recognizer.dominantLanguage(u"The quick brown fox jumps over the lazy dog and runs far away into the "
                                          u"forest where nobody can find it anymore."),
              QString("en"));
    EXPECT_EQ(recognizer.dominantLanguage(u"Der schnelle braune Fuchs springt über den faulen Hund und läuft weit "
                                          u"weg in den Wald, wo ihn niemand mehr finden kann."),
              QString("de"));
    EXPECT_EQ(recognizer.dominantLanguage(u"   "), std::nullopt);
}
