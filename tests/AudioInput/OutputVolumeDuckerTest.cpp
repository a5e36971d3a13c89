/*
 * Tests OutputVolumeDucker, which lowers the default output device's volume and later restores it
 * through a record kept in user defaults under recordKey. The fixture gives a fake device at half
 * volume on both channels, and duck() and restore() run the async calls to completion. The tests
 * cover the 0.3 lowering factor, keeping the channel balance, and storing the level the device
 * actually accepted. They also cover cases where nothing is lowered and repeated ducks. Further
 * tests check the tolerance that decides whether the user changed the volume, dropping unusable
 * records, and repair by a fresh ducker over the same defaults.
 */
#include "AudioInput/OutputVolumeDucker.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Platform/Audio/FakeOutputVolume.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::awaitWithin;

namespace {

// N is the fake's channel value for level 1.0, so N / 2 on both channels reads as level 0.5.
constexpr quint32 N = FakeOutputVolume::norm;

class OutputVolumeDuckerTest : public testing::Test
{
protected:
    std::shared_ptr<FakeOutputVolume> output = std::make_shared<FakeOutputVolume>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Declared after output and defaults so both already exist when it is built; members
    // initialise in declaration order.
    OutputVolumeDucker ducker{output, defaults};

    void SetUp() override
    {
        output->addDevice("speakers", {N / 2, N / 2});
        output->setDefault(QString("speakers"));
    }

    void duck() { ASSERT_TRUE(test::runWithin(ducker.duck())); }
    void restore() { ASSERT_TRUE(test::runWithin(ducker.restore())); }
    std::optional<QVariantMap> record() const { return defaults->dictionary(OutputVolumeDucker::recordKey); }
};

TEST_F(OutputVolumeDuckerTest, LowersToThreeTenthsAndRecordsBeforeRestoringExactly)
{
    duck();
    // 0.5 × 0.3 = 0.15. The record keeps the device uid, the original level and the lowered level.
    // Restore then writes the exact original channel values back and deletes the record.
    EXPECT_NEAR(output->level("speakers"), 0.15f, 1e-4);
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->value("uid").toString(), "speakers");
    EXPECT_NEAR(record()->value("original").toFloat(), 0.5f, 1e-6);
    EXPECT_NEAR(record()->value("ducked").toFloat(), 0.15f, 1e-4);

    restore();
    EXPECT_EQ(output->channels("speakers"), (std::vector<quint32>{N / 2, N / 2}));
    EXPECT_FALSE(record());
}

TEST_F(OutputVolumeDuckerTest, KeepsTheBalanceAndAmplifiedLevelsThroughARoundTrip)
{
    // N * 3 / 2 is 1.5 times the level-1.0 value. The ratio between the two channels must survive
    // the duck within 1 %. Restore must give back these exact values, not values rebuilt from a
    // single level.
    const std::vector<quint32> original{N * 3 / 2, N / 3}; // left above 100 %, right low
    output->addDevice("speakers", original);
    duck();
    const auto lowered = output->channels("speakers");
    EXPECT_NEAR(double(lowered[0]) / lowered[1], double(original[0]) / original[1], 0.01);
    restore();
    EXPECT_EQ(output->channels("speakers"), original);
}

TEST_F(OutputVolumeDuckerTest, RecordsWhatTheDeviceReallyTook)
{
    // With steps of N / 10 the device cannot hold 0.15 exactly. The record must hold the level
    // read back from the device, which is what the tolerance check in restore is later compared
    // against.
    output->setStep(N / 10); // coarse hardware steps
    duck();
    const float took = output->level("speakers");
    EXPECT_FLOAT_EQ(record()->value("ducked").toFloat(), took);
    restore();
    EXPECT_EQ(output->channels("speakers"), (std::vector<quint32>{N / 2, N / 2}));
}

TEST_F(OutputVolumeDuckerTest, NothingToLowerWritesNoRecord)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeOutputVolume &)> setUp;
    };
    const Case cases[] = {
        {"silent output", [](FakeOutputVolume &o) { o.addDevice("speakers", {0, 0}); }},
        {"volume cannot be set", [](FakeOutputVolume &o) { o.setSettable(false); }},
        {"no default output", [](FakeOutputVolume &o) { o.setDefault(std::nullopt); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto out = std::make_shared<FakeOutputVolume>();
        out->addDevice("speakers", {N / 2, N / 2});
        out->setDefault(QString("speakers"));
        c.setUp(*out);
        auto store = std::make_shared<InMemoryUserDefaults>();
        OutputVolumeDucker d(out, store);
        const auto before = out->channels("speakers");
        // In every case duck writes neither a record nor any volume, and restore then leaves the
        // channels as they were.
        test::runWithin(d.duck());
        EXPECT_FALSE(store->contains(OutputVolumeDucker::recordKey));
        EXPECT_TRUE(out->writes().empty());
        test::runWithin(d.restore());
        EXPECT_EQ(out->channels("speakers"), before);
    }
}

TEST_F(OutputVolumeDuckerTest, SecondDuckChangesNothingAndRestoreGivesTheFirstVolume)
{
    duck();
    // The second duck must not lower 0.15 again, which would give 0.045. Restore still returns to
    // the first original, 0.5.
    duck();
    EXPECT_NEAR(output->level("speakers"), 0.15f, 1e-4);
    restore();
    EXPECT_NEAR(output->level("speakers"), 0.5f, 1e-6);
}

TEST_F(OutputVolumeDuckerTest, RestoreComparesWithTheLoweredVolume)
{
    struct Case
    {
        float currentLevel;
        bool restored;
    };
    // Ducked at 0.15: a level within 0.01 of it is still ours.
    const Case cases[] = {{0.155f, true}, {0.15f, true}, {0.4f, false}, {0.161f, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.currentLevel);
        output->addDevice("speakers", {N / 2, N / 2});
        duck();
        // The level is changed to the row's value after ducking. At 0.15 or 0.155, within 0.01 of
        // the lowered 0.15, restore returns to 0.5. At 0.161 or 0.4 it leaves the current level.
        // The record is removed either way.
        output->addDevice("speakers", {quint32(c.currentLevel * N), quint32(c.currentLevel * N)});
        restore();
        EXPECT_FALSE(record());
        EXPECT_NEAR(output->level("speakers"), c.restored ? 0.5f : c.currentLevel, 1e-4);
    }
}

TEST_F(OutputVolumeDuckerTest, DamagedOrOrphanedRecordsAreDroppedWithoutTouchingTheVolume)
{
    // The rows are a record missing ducked, an original stored as a string, a non-string uid, and
    // a uid with no matching device. Restore deletes each one without writing any volume.
    const QVariantMap cases[] = {
        {{"uid", "speakers"}, {"original", 0.5}},
        {{"uid", "speakers"}, {"original", "0.5"}, {"ducked", 0.5}},
        {{"uid", 7}, {"original", 0.5}, {"ducked", 0.5}},
        {{"uid", "unplugged"}, {"original", 0.9}, {"ducked", 0.5}},
    };
    for (const QVariantMap &damaged : cases) {
        defaults->setDictionary(OutputVolumeDucker::recordKey, damaged);
        restore();
        EXPECT_FALSE(record());
        EXPECT_EQ(output->channels("speakers"), (std::vector<quint32>{N / 2, N / 2}));
    }
    EXPECT_TRUE(output->writes().empty());
}

TEST_F(OutputVolumeDuckerTest, NextLaunchRepairsALoweringACrashLeftBehind)
{
    duck();
    // A new process: a new ducker over the same stored defaults.
    OutputVolumeDucker nextLaunch(output, defaults);
    test::runWithin(nextLaunch.restore());
    EXPECT_EQ(output->channels("speakers"), (std::vector<quint32>{N / 2, N / 2}));
}

TEST_F(OutputVolumeDuckerTest, ARecordWithoutChannelsRestoresTheLevel)
{
    // A record holding only levels, with no channel list, makes restore set the original 0.8 as a
    // level.
    defaults->setDictionary(OutputVolumeDucker::recordKey,
                            {{"uid", "speakers"}, {"original", 0.8}, {"ducked", 0.5}});
    restore();
    EXPECT_NEAR(output->level("speakers"), 0.8f, 1e-4);
}

} // namespace
