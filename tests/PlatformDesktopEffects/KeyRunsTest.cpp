#include "Platform/DesktopEffects/KeyRuns.h"

#include <gtest/gtest.h>

#include <vector>

using namespace solvane;
using std::chrono::milliseconds;

TEST(KeyRunsTest, ARunBeginsAfterTheLastPauseBeforeThePress)
{
    const struct
    {
        const char *what;
        quint32 coveredFrom;
        std::vector<quint32> presses;
        quint32 asked;
        std::optional<quint32> began;
    } cases[] = {
        {"nothing before it", 0, {}, 5000, 5000},
        {"typing up to it", 0, {4700, 4800, 4900}, 5000, 4700},
        {"a pause before the last keys", 0, {3000, 4800, 4900}, 5000, 4800},
        {"gaps just short of the pause", 0, {3001, 4000}, 4999, 3001},
        {"a gap of the pause itself", 0, {3000, 4000}, 4999, 4000},
        {"keys after it do not count", 0, {4900, 5000, 5100}, 5000, 4900},
        {"the press itself recorded", 0, {4900, 5000}, 5000, 4900},
        {"seen from just before: a press may have gone unseen", 4500, {4700}, 5000, std::nullopt},
        {"seen from a pause before", 3000, {4700}, 5000, 4700},
        {"asked about a time before anything was seen", 6000, {}, 5000, std::nullopt},
        {"across the wrap of the clock", 0xfffff000u, {0xfffffe00u, 0xffffff00u, 100}, 200, 0xfffffe00u},
    };
    for (const auto &c : cases) {
        KeyRuns runs;
        runs.coverFrom(c.coveredFrom);
        for (const quint32 at : c.presses)
            runs.record(at);
        EXPECT_EQ(runs.runBeganAt(c.asked, milliseconds(1000)), c.began) << c.what;
    }
}

TEST(KeyRunsTest, NothingIsToldWhereThePressesWereNotAllSeen)
{
    KeyRuns runs;
    runs.record(4900);
    EXPECT_FALSE(runs.runBeganAt(5000, milliseconds(1000))) << "never told from when it saw every press";

    runs.coverFrom(1000);
    runs.record(4900);
    EXPECT_EQ(runs.runBeganAt(5000, milliseconds(1000)), std::optional<quint32>(4900));
    runs.stopCovering();
    EXPECT_FALSE(runs.runBeganAt(5000, milliseconds(1000))) << "the connection was lost";

    // A run longer than the record: where it began is forgotten.
    runs.coverFrom(0);
    for (quint32 i = 0; i <= KeyRuns::capacity; ++i)
        runs.record(10000 + 100 * i);
    const quint32 last = 10000 + 100 * quint32(KeyRuns::capacity);
    EXPECT_FALSE(runs.runBeganAt(last + 100, milliseconds(1000)));
    // A later run after a pause is still told.
    runs.record(last + 5000);
    EXPECT_EQ(runs.runBeganAt(last + 5100, milliseconds(1000)), std::optional<quint32>(last + 5000));
}
