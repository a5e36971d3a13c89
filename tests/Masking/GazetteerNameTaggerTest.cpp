#include "Platform/NaturalLanguage/Cld2LanguageRecognizer.h"
#include "Platform/NaturalLanguage/Gazetteer.h"
#include "Platform/NaturalLanguage/GazetteerNameTagger.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <random>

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

TEST(GazetteerNameTaggerTest, GazetteerFindsEachListInAnySpelling)
{
    const Gazetteer &gazetteer = Gazetteer::shared();
    EXPECT_TRUE(gazetteer.has(u"Anna", Gazetteer::personName));
    EXPECT_TRUE(gazetteer.has(u"ANNA", Gazetteer::personName));
    EXPECT_TRUE(gazetteer.has(u"O’Brien", Gazetteer::personName));   // typographic apostrophe
    EXPECT_TRUE(gazetteer.has(u"Will", Gazetteer::givenNameWord));
    EXPECT_TRUE(gazetteer.has(u"will", Gazetteer::commonWord));
    EXPECT_TRUE(gazetteer.has(u"Germany", Gazetteer::place));   // countries
    EXPECT_TRUE(gazetteer.has(u"Texas", Gazetteer::place));     // regions
    EXPECT_TRUE(gazetteer.has(u"Chișinău", Gazetteer::place));  // cities, in their own spelling
    EXPECT_TRUE(gazetteer.has(u"New York", Gazetteer::place));
    EXPECT_EQ(gazetteer.lookup(u"New").longestPhrase, gazetteer.lookup(u"new").longestPhrase);
    EXPECT_GE(gazetteer.lookup(u"New").longestPhrase, 2);
    EXPECT_TRUE(gazetteer.has(u"GmbH", Gazetteer::orgSuffix));
    EXPECT_TRUE(gazetteer.has(u"Foundation", Gazetteer::orgKeyword));
    EXPECT_TRUE(gazetteer.has(u"Monday", Gazetteer::notAName));
    // The first and last lines of the table are found like any other.
    const std::string_view table = gazetteer.table();
    const std::string_view firstLine = table.substr(0, table.find('\n'));
    const std::string_view lastLine = table.substr(table.rfind('\n', table.size() - 2) + 1);
    EXPECT_NE(gazetteer.lookup(firstLine.substr(0, firstLine.find('\t'))).kinds, 0);
    EXPECT_NE(gazetteer.lookup(lastLine.substr(0, lastLine.find('\t'))).kinds, 0);
    EXPECT_EQ(gazetteer.lookup(std::string_view()).kinds, 0);
    EXPECT_EQ(gazetteer.lookup(u"zzzzzzzz").kinds, 0);
    EXPECT_EQ(gazetteer.lookup(u"\u0001").kinds, 0);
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
        {"Anna\nSchmidt", {"person:Anna", "person:Schmidt"}}, // a line break parts two names
        // Names on no list beside listed ones; hyphens, apostrophes and Mc as one word.
        {"Dear Zephyrine Okonkwo-Adeyemi, welcome.", {"person:Zephyrine Okonkwo-Adeyemi"}},
        {"Ask Sean O\u2019Brien and Jean-Luc Moreau.", {"person:Sean O\u2019Brien", "person:Jean-Luc Moreau"}},
        {"Talk to McAllister about Charlotte's party.", {"person:McAllister", "person:Charlotte"}},
        {"Ursula von der Leyen and Lula da Silva met.", {"person:Ursula von der Leyen", "person:Lula da Silva"}},
        // A name that is also a word needs another name, a title or a greeting.
        {"Call Maria now.", {"person:Maria"}},
        {"Mark the calendar; Bill the client.", {}},
        {"Hi Grace, thanks.", {"person:Grace"}},
        {"Read the Quick Start Guide first.", {}},
        // Organisations by their last word; a place inside one is part of it.
        {"We flew TAP Air Portugal with the Red Cross team.", {"org:TAP Air Portugal", "org:Red Cross"}},
        {"The World Health Organization met in Geneva.", {"org:World Health Organization", "place:Geneva"}},
        // Shouted text is matched like any other; a lone acronym is not a name.
        {"MEETING WITH JOHN SMITH IN LISBON", {"person:JOHN SMITH", "place:LISBON"}},
        {"The API returns JSON. I'll check.", {}},
        {"Set DIR and SYS PATH, then run it on Sep-19-2022.", {}},
        // Cities from many languages; a city that is also a word after "in", "from" …, or a large
        // city inside a sentence, never first in one.
        {"Drive from München to Reading, then Nice.", {"place:München", "place:Reading", "place:Nice"}},
        {"Nice work. Reading helps.", {}},
        {"Our UK team and the US office.", {"place:UK", "place:US"}},
        // Text in lower case: listed names, places and honorific forms that are no ordinary word.
        {"ask priya about it, then fly to lisbon", {"person:priya", "place:lisbon"}},
        {"meeting with tanaka-san at 3", {"person:tanaka-san"}},
        {"will you bill the client and mark it done", {}},
        {"The report from priya is late.", {}}, // capitalised text: lower case stays lower case
        {"clone it from github.com/priya and run make", {}},
        // Cues: a verb of talking or a role before, a verb of saying after.
        {"My colleague Aziza will call.", {"person:Aziza"}},
        {"Tsegaye said the parcel arrived.", {"person:Tsegaye"}},
        {"cc Ouattara, Njoroge", {"person:Ouattara", "person:Njoroge"}},
        {"Built with Kbuild, tested with Patch.", {}},
        {"Kind regards,\nNyambura", {"person:Nyambura"}},
        {"Kalolaine joined in May; Sandy Hill called.", {"person:Kalolaine", "person:Sandy Hill"}},
        {"We drove to Sandy Hill.", {"place:Sandy Hill"}},
        // A given name with more listed names, though all are words.
        {"Rose Young and Hunter Brooks joined.", {"person:Rose Young", "person:Hunter Brooks"}},
        {"Read the General Public License.", {}},
        {"Guðrún Pálsdóttir called.", {"person:Guðrún Pálsdóttir"}},
        // Organisation words that are no legal form; legal forms with dots or a slash.
        {"Andes Capital led the round.", {"org:Andes Capital"}},
        {"Invoices from Bakker Logistiek B.V. and Lindqvist Marin A/S arrived.",
         {"org:Bakker Logistiek B.V.", "org:Lindqvist Marin A/S"}},
        {"Send it to the Consulate General of Brazil.", {"org:Consulate General of Brazil"}},
        {"We flew Nordair.", {"org:Nordair"}},
        {"Lunch with the Dakar Chamber of Commerce and Sahara Analytics.",
         {"org:Dakar Chamber of Commerce", "org:Sahara Analytics"}},
        // Lower-case text: a word on no list is a name only with a cue beside it.
        {"can you remind chebet about the deposit", {"person:chebet"}},
        {"thx mekdes, see you at standup", {"person:mekdes"}},
        {"kittipong where did you put the keys", {"person:kittipong"}},
        {"the kubectl config is broken, ask the team", {}},
        // Addressed by name, "X and I", two names joined before a verb, a role after a determiner.
        {"Dawn can you grab the charger?", {"person:Dawn"}},
        {"Faith and I will sort it out.", {"person:Faith"}},
        {"Dale and Hazel wrapped up the inventory.", {"person:Dale", "person:Hazel"}},
        {"Summer and Autumn are the best seasons. Will the meeting start?", {}},
        {"Send it to my colleague Pita.", {"person:Pita"}},
        {"Kittipong reopened the ticket.", {"person:Kittipong"}},
        // A word on no list spelt like a name takes the weak cues; one spelt like a word does not.
        {"Notes taken by Kahu.", {"person:Kahu"}},
        {"Generated by Makefile, then by Dpkg.", {}},
        {"nafula is handling payroll; dpkg is broken", {"person:nafula"}},
        {"Two nights in Lalibela, then Gondar.", {"place:Lalibela", "place:Gondar"}},
        // Fields that name people, and who someone waits for.
        {"Owner: Kittipong. Reviewers: Dagim, Anahera", {"person:Kittipong", "person:Dagim", "person:Anahera"}},
        {"Still waiting on Kittipong to merge.", {"person:Kittipong"}},
        {"from: https://example.org/docs", {}},
        {"The Kenya Tourism Board met the Wellness Collective.", {"org:Kenya Tourism Board", "org:Wellness Collective"}},
        {"Written in Makefile syntax.", {}},
        // Surnames spelt like articles close a name.
        {"Attendees: Anirban Das, Quang Le", {"person:Anirban Das", "person:Quang Le"}},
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

// Whatever the text, names come in order, never overlap, stay inside the text
// and neither start nor end on punctuation or white space.
TEST(GazetteerNameTaggerTest, RangesAreWordAlignedOrderedAndDisjointOnAnyText)
{
    const QStringList pieces{"Anna",  "Schmidt", "O'Brien", "Jean-Luc", "Bank", "of",   "America", "Air",
                             "TAP",   "Foundation", "GmbH", "Dr.",     "Hi",   "New",  "York",    "Lisbon",
                             "Will",  "the",   "von",     "der",      "Leyen", "'s",   "MEETING", "WITH",
                             "JOHN",  "Zephyrine", "Okonkwo-Adeyemi", "Ünal", "Chișinău", "&", "-", ",",
                             ".",     "\n",    "(",       ")",        "\"",   "’",    "  ",      "Call"};
    std::mt19937 random(13);
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) {
            text += pieces[int(random() % pieces.size())];
            if (random() % 3)
                text += u' ';
        }
        GazetteerNameTagger tagger;
        qsizetype previousEnd = 0;
        for (const TaggedName &name : tagger.names(text)) {
            ASSERT_GE(name.start, previousEnd) << text.toStdString();
            ASSERT_GT(name.length, 0) << text.toStdString();
            ASSERT_LE(name.start + name.length, text.size()) << text.toStdString();
            const QChar first = text.at(name.start);
            const QChar last = text.at(name.start + name.length - 1);
            EXPECT_TRUE(first.isLetterOrNumber()) << text.toStdString();
            EXPECT_TRUE(last.isLetterOrNumber() || last.isMark()) << text.toStdString();
            previousEnd = name.start + name.length;
        }
    }
}
