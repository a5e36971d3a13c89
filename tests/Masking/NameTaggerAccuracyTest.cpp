// Precision and recall of the name tagger on two labelled sets of sentences:
// the one its rules were settled on (data/labelled-names.txt: mail, chat,
// notes, news, text without names and ordinary words that look like names),
// and two held-out ones, each written before the rules it measures and never
// used to tune them (data/labelled-names-heldout.txt, -heldout-b.txt).

#include "LabelledNames.h"

#include "Platform/NaturalLanguage/GazetteerNameTagger.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

using namespace solvane;

namespace {

labelled::Scores scoreFile(const char *name)
{
    const std::vector<labelled::Sentence> sentences =
        labelled::read(QStringLiteral(SOLVANE_MASKING_TEST_DATA "/") + QLatin1String(name));
    EXPECT_GE(sentences.size(), 150u) << name;
    labelled::Scores scores = labelled::score(sentences, [] { return std::make_unique<GazetteerNameTagger>(); });
    scores.print(name);
    if (qEnvironmentVariableIsSet("SOLVANE_PRINT_TAGGER_MISSES")) {
        for (const QString &miss : std::as_const(scores.misses))
            std::printf("  %s\n", qPrintable(miss));
    }
    return scores;
}

} // namespace

TEST(NameTaggerAccuracyTest, MeetsTheTargetsOnTheLabelledSet)
{
    const labelled::Scores scores = scoreFile("labelled-names.txt");
    EXPECT_GE(scores.person().recall(), 0.95);
    EXPECT_GE(scores.all().recall(), 0.90);
    EXPECT_GE(scores.all().precision(), 0.90);
}

TEST(NameTaggerAccuracyTest, MeetsTheTargetsOnTheHeldOutSet)
{
    for (const char *name : {"labelled-names-heldout.txt", "labelled-names-heldout-b.txt"}) {
        const labelled::Scores scores = scoreFile(name);
        EXPECT_GE(scores.person().recall(), 0.91) << name;
        EXPECT_GE(scores.all().recall(), 0.92) << name;
        EXPECT_GE(scores.all().precision(), 0.92) << name;
    }
}
