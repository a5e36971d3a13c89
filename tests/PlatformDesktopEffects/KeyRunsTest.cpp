/*
 * Tests KeyRuns, which records 32-bit millisecond press times and tells where the run of typing
 * around a given time began. That start is the earliest press reached back from the asked time
 * without a gap of at least the pause. An answer is given only inside a span opened by `coverFrom`
 * and closed by `stopCovering`, and only while the run's start is still held. A held key counts as
 * typing until `released`, or for at most `longestHold`.
 */
#include "Platform/DesktopEffects/KeyRuns.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace solvane;
using std::chrono::milliseconds;

TEST(KeyRunsTest, ARunBeginsAfterTheLastPauseBeforeThePress)
{
    const struct
    {
        const char *what;
        // Where coverage starts; the run's start must be at least a pause after it. With cover at
        // 4500 and a press at 4700, a press between them may have gone unseen, so there is no
        // answer. Cover at 3000 is far enough back.
        quint32 coveredFrom;
        std::vector<quint32> presses;
        quint32 asked;
        // With no press a pause before the asked time, the asked time itself is the answer, as
        // with 5000 for no presses.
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
        // Times compare modulo 2^32: in the wrap case 0xffffff00 to 100 is a 356 ms gap, so the
        // run reaches back to 0xfffffe00.
        EXPECT_EQ(runs.runBeganAt(c.asked, milliseconds(1000)), c.began) << c.what;
    }
}

TEST(KeyRunsTest, NothingIsToldWhereThePressesWereNotAllSeen)
{
    KeyRuns runs;
    runs.record(4900);
    // Without `coverFrom`, recorded presses alone give no answer.
    EXPECT_FALSE(runs.runBeganAt(5000, milliseconds(1000))) << "never told from when it saw every press";

    runs.coverFrom(1000);
    runs.record(4900);
    EXPECT_EQ(runs.runBeganAt(5000, milliseconds(1000)), std::optional<quint32>(4900));
    runs.stopCovering();
    EXPECT_FALSE(runs.runBeganAt(5000, milliseconds(1000))) << "the connection was lost";

    // A run longer than the record: where it began is forgotten.
    runs.coverFrom(0);
    // One press more than `capacity`, 100 ms apart, pushes the run's first press out of the
    // record, so its start is unknown.
    for (quint32 i = 0; i <= KeyRuns::capacity; ++i)
        runs.record(10000 + 100 * i);
    const quint32 last = 10000 + 100 * quint32(KeyRuns::capacity);
    EXPECT_FALSE(runs.runBeganAt(last + 100, milliseconds(1000)));
    // A later run after a pause is still told.
    runs.record(last + 5000);
    EXPECT_EQ(runs.runBeganAt(last + 5100, milliseconds(1000)), std::optional<quint32>(last + 5000));
}

// A key held down reports one raw press however long it is held: it is
// typing until it is let go, and the run goes on through it and on from
// its release. A key whose release never came counts for longestHold.
TEST(KeyRunsTest, AKeyHeldDownIsTypingUntilItIsLetGo)
{
    const auto pause = milliseconds(1000);
    const struct
    {
        const char *what;
        std::vector<std::tuple<quint32, quint32, std::optional<quint32>>> keys; // pressed, code, released
        quint32 asked;
        std::optional<quint32> began;
    } cases[] = {
        {"BackSpace held 2.2 s after typing, then typing again", {{1000, 10, 1100}, {1200, 22, 3400}}, 3500, 1000},
        {"held 1.2 s after a 1.2 s pause", {{1000, 10, 1100}, {2300, 22, 3500}}, 3600, 2300},
        {"let go a pause before", {{1000, 22, 2000}}, 3000, 3000},
        {"let go just short of a pause before", {{1000, 22, 2000}}, 2999, 1000},
        {"still held when asked", {{1000, 22, std::nullopt}}, 9000, 1000},
        {"a long hold ends before a later short key's", {{1000, 22, 5000}, {1500, 10, 1550}}, 5500, 1000},
        {"a release never seen counts no longer than longestHold",
         {{1000, 22, std::nullopt}}, 1000 + quint32(KeyRuns::longestHold.count()) + 1500,
         1000 + quint32(KeyRuns::longestHold.count()) + 1500},
    };
    for (const auto &c : cases) {
        KeyRuns runs;
        runs.coverFrom(0);
        // Every press is recorded before any release, so releases arrive out of time order: 5000
        // before 1550 in the long-hold case.
        for (const auto &[at, code, released] : c.keys)
            runs.record(at, code);
        for (const auto &[at, code, released] : c.keys)
            if (released)
                runs.released(*released, code);
        // An unreleased key ends at press plus `longestHold`; asked 1500 ms after that, more than
        // the pause, the answer is the asked time itself.
        EXPECT_EQ(runs.runBeganAt(c.asked, pause), c.began) << c.what;
    }
}
