#include "Masking/MaskingPolicy.h"
#include "Masking/MaskResult.h"
#include "Masking/StubMasker.h"
#include "Masking/TokenMap.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace solvane;
using C = MaskCategory;

TEST(MaskingPolicyTest, DroppingWinsOverTokenizing)
{
    MaskingPolicy policy({C::email, C::card}, {C::card});
    EXPECT_EQ(policy.tokenized(), (MaskCategorySet{C::email}));
    EXPECT_EQ(policy.dropped(), (MaskCategorySet{C::card}));
}

TEST(MaskingPolicyTest, PresetsAndActiveSets)
{
    EXPECT_TRUE(MaskingPolicy::off().active().empty());
    EXPECT_EQ(MaskingPolicy::balanced().active(),
              (MaskCategorySet{C::personName, C::organization, C::email, C::phone, C::card, C::secret}));
    EXPECT_EQ(MaskingPolicy::strict().active().size(), 7u);
    EXPECT_EQ(MaskingPolicy::strict().dropped(), (MaskCategorySet{C::card, C::secret}));

    EXPECT_EQ(MaskingPolicy::forLevel(MaskingLevel::off), MaskingPolicy::off());
    EXPECT_EQ(MaskingPolicy::forLevel(MaskingLevel::balanced), MaskingPolicy::balanced());
    EXPECT_EQ(MaskingPolicy::forLevel(MaskingLevel::strict), MaskingPolicy::strict());
}

TEST(MaskingPolicyTest, PreservingSecretsPromotesOnlyDroppedSecretsAndCards)
{
    const MaskingPolicy balanced = MaskingPolicy::balanced().preservingSecrets();
    EXPECT_EQ(balanced.tokenized(),
              (MaskCategorySet{C::personName, C::organization, C::email, C::phone, C::card, C::secret}));
    EXPECT_TRUE(balanced.dropped().empty());

    EXPECT_EQ(MaskingPolicy::strict().preservingSecrets().tokenized().size(), 7u);
    EXPECT_EQ(MaskingPolicy::off().preservingSecrets(), MaskingPolicy::off());

    const MaskingPolicy tokenizesSecret({C::secret}, {});
    EXPECT_EQ(tokenizesSecret.preservingSecrets(), tokenizesSecret);

    // Another dropped category stays dropped; card is not added when it was not dropped.
    const MaskingPolicy mixed({C::email}, {C::secret, C::place});
    const MaskingPolicy promoted = mixed.preservingSecrets();
    EXPECT_EQ(promoted.tokenized(), (MaskCategorySet{C::email, C::secret}));
    EXPECT_EQ(promoted.dropped(), (MaskCategorySet{C::place}));
}

TEST(MaskingPolicyTest, RawValuesRoundTripAndAreCaseSensitive)
{
    for (MaskCategory category : MaskCategories::allCases)
        EXPECT_EQ(MaskCategories::fromRawValue(MaskCategories::rawValue(category)), category);
    EXPECT_EQ(MaskCategories::rawValue(C::personName), "personName");
    EXPECT_EQ(MaskCategories::tokenTag(C::organization), "ORG");
    EXPECT_FALSE(MaskCategories::fromRawValue("PersonName"));
    EXPECT_FALSE(MaskCategories::fromRawValue("PERSON"));

    EXPECT_EQ(MaskingLevels::fromRawValue("balanced"), MaskingLevel::balanced);
    EXPECT_FALSE(MaskingLevels::fromRawValue("Balanced"));
    EXPECT_FALSE(MaskingLevels::fromRawValue(""));
}

TEST(TokenMapTest, RecordReplacesAndSortsLongestFirst)
{
    TokenMap map;
    map.record("[ORG_1]", "Acme");
    map.record("[PERSON_12]", "Ann");
    map.record("[EMAIL_3]", "a@b.co");
    map.record("[ORG_1]", "Globex");
    EXPECT_EQ(map.count(), 3);
    EXPECT_EQ(map.original("[ORG_1]"), "Globex");
    EXPECT_EQ(map.tokensByLengthDescending(), (QStringList{"[PERSON_12]", "[EMAIL_3]", "[ORG_1]"}));
}

TEST(MaskResultTest, PassthroughAndEquality)
{
    EXPECT_EQ(MaskResult::passthrough(""), (MaskResult{"", {}, 0}));
    EXPECT_EQ(StubMasker().mask("Call Ann", MaskingLevel::strict), MaskResult::passthrough("Call Ann"));

    MaskResult a{"x [redacted]", {}, 1};
    MaskResult b{"x [redacted]", {}, 2};
    EXPECT_NE(a, b);
}
