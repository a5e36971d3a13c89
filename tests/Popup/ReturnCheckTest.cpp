#include "Popup/PillKeys.h"
#include "Popup/ReturnCheck.h"

#include <gtest/gtest.h>

#include <map>

using namespace solvane;
using Hold = ReturnCheck::Hold;
using Seen = ReturnCheck::Seen;

namespace {

// Runs told from a table: a press's run began where the table says, or at
// the press itself; none for the presses listed as unknown.
struct Runs
{
    std::map<quint32, std::optional<quint32>> began;
    ReturnCheck::RunBegan fn()
    {
        return [this](quint32 at) -> std::optional<quint32> {
            const auto it = began.find(at);
            return it == began.end() ? std::optional<quint32>(at) : it->second;
        };
    }
};

constexpr quint32 tapSeeing = quint32(ReturnCheck::tapSeeing.count());
constexpr quint32 pillSeeing = quint32(ReturnCheck::pillSeeing.count());

} // namespace

// A run of typing is seen only when it began both tapSeeing after the tap
// (or the keyboard's last arrival) and pillSeeing after the pill showed; a
// key pressed after a click on the pill is seen whatever came before.
TEST(ReturnCheckTest, ARunIsSeenOnlyWhenItBeganLateEnoughAfterTheTapAndAfterThePill)
{
    const quint32 tap = 10000;
    const struct
    {
        const char *what;
        ReturnCheck::Showing showing;
        quint32 pressed;
        std::optional<quint32> began; // none: as pressed
        Seen seen;
    } cases[] = {
        {"no selection: the pill 30 ms after the tap, typing 0.8 s after it", {tap + 30, tap, {}, true}, tap + 800, {},
         Seen::yes},
        {"typing 0.7 s after the tap", {tap + 30, tap, {}, true}, tap + 700, {}, Seen::no},
        {"just short of tapSeeing", {tap + 30, tap, {}, true}, tap + tapSeeing - 1, {}, Seen::no},
        {"at tapSeeing", {tap + 30, tap, {}, true}, tap + tapSeeing, {}, Seen::yes},
        {"a selection: the pill 450 ms after the tap, typing 0.9 s after it", {tap + 450, tap, {}, true}, tap + 900,
         {}, Seen::yes},
        {"a selection, typing 1.2 s after the tap", {tap + 450, tap, {}, true}, tap + 1200, {}, Seen::yes},
        {"a selection, typing 0.6 s after the tap", {tap + 450, tap, {}, true}, tap + 600, {}, Seen::no},
        {"a slow pill: 0.25 s after it, 1.5 s after the tap", {tap + 1250, tap, {}, true}, tap + 1500, {}, Seen::no},
        {"a slow pill: pillSeeing after it", {tap + 1250, tap, {}, true}, tap + 1250 + pillSeeing, {}, Seen::yes},
        {"the run began before, the key late", {tap + 30, tap, {}, true}, tap + 3000, tap + 100, Seen::no},
        {"no arrival told: judged from the pill as the tap", {tap, {}, {}, true}, tap + tapSeeing - 1, {}, Seen::no},
        {"after a click on the pill", {tap + 30, tap, tap + 100, true}, tap + 150, tap - 500, Seen::yes},
        {"before the click on the pill", {tap + 30, tap, tap + 400, true}, tap + 300, {}, Seen::no},
        {"while the showing's time is asked", {{}, tap, {}, false}, tap + 5000, {}, Seen::unknown},
        {"not on the screen", {{}, {}, {}, true}, tap + 5000, {}, Seen::no},
        {"the run's start cannot be told", {tap + 30, tap, {}, true}, tap + 5000, std::optional<quint32>(), Seen::unknown},
        {"across the clock's wrap", {0xfffffff0u, 0xffffff00u, {}, true}, 0xffffff00u + tapSeeing, {}, Seen::yes},
    };
    for (const auto &c : cases) {
        Runs runs;
        if (c.began || std::string(c.what) == "the run's start cannot be told")
            runs.began[c.pressed] = c.began;
        ReturnCheck check(runs.fn());
        EXPECT_EQ(check.seen(c.pressed, c.showing), c.seen) << c.what;
    }
    ReturnCheck check(Runs{}.fn());
    EXPECT_EQ(check.seen(std::nullopt, {tap, tap, tap, true}), Seen::no) << "handed over from the keyboard hold";
}

// Every road out asks mayLeave. A mark lasts for the pill's life; a
// password's shape holds its own text only; Control+Return sends anything.
// The three slips each of these rows guards against are named.
TEST(ReturnCheckTest, OneDecisionForEveryRoadOut)
{
    const quint32 shown = 10000;
    const ReturnCheck::Showing showing{shown, shown, {}, true};
    const quint32 seen = shown + tapSeeing + 100;
    const quint32 blind = shown + 100;
    Runs runs;
    const struct
    {
        const char *what;
        std::function<void(ReturnCheck &)> happen;
        const char *request;
        std::optional<Hold> held;
    } cases[] = {
        {"typed once seen", [&](ReturnCheck &c) { c.keyTyped(seen, showing); }, "make it formal", std::nullopt},
        {"typed blind", [&](ReturnCheck &c) { c.keyTyped(blind, showing); }, "hunter", Hold::typedAhead},
        {"typed blind, then a seen ask: the mark stays for the pill's life",
         [&](ReturnCheck &c) {
             c.keyTyped(blind, showing);
             c.keyTyped(seen, showing);
             EXPECT_TRUE(c.returnReaches(seen + 100, false, true, showing));
         },
         "make it formal", Hold::typedAhead},
        // A key of unknown time, then a Return of known time: still held.
        {"a key of unknown time, the Return's time known",
         [&](ReturnCheck &c) {
             c.keyTyped(seen, ReturnCheck::Showing{{}, {}, {}, false});
             EXPECT_TRUE(c.returnReaches(seen + 100, false, true, showing));
         },
         "make it formal", Hold::notSent},
        // A Return whose time cannot be told, over text typed once seen.
        {"a Return of unknown time over unmarked text",
         [&](ReturnCheck &c) {
             c.keyTyped(seen, showing);
             EXPECT_FALSE(c.returnReaches(seen + 100, false, true, ReturnCheck::Showing{{}, {}, {}, false}));
         },
         "make it formal", Hold::notSent},
        // A request offered again, unmarked, and a Return pressed blind.
        {"a blind Return over a request offered again",
         [&](ReturnCheck &c) {
             c.restore(std::nullopt);
             EXPECT_FALSE(c.returnReaches(blind, false, true, showing));
         },
         "make it formal", Hold::typedAhead},
        {"a blind Return on the empty field marks nothing",
         [&](ReturnCheck &c) {
             EXPECT_FALSE(c.returnReaches(blind, false, false, showing));
             c.keyTyped(seen, showing);
         },
         "make it formal", std::nullopt},
        {"a request offered again with its mark", [&](ReturnCheck &c) { c.restore(Hold::typedAhead); }, "hunter",
         Hold::typedAhead},
        {"text with no key of its own", [&](ReturnCheck &c) { c.textUnjudged(); }, "make it formal", Hold::notSent},
        {"a key of unknown time, then one typed blind: typed blind is what the pill says",
         [&](ReturnCheck &c) {
             c.keyTyped(seen, ReturnCheck::Showing{{}, {}, {}, false});
             c.keyTyped(blind, showing);
         },
         "hunter", Hold::typedAhead},
        {"shaped like a password, typed once seen", [&](ReturnCheck &c) { c.keyTyped(seen, showing); }, "Tr0ub4dor&3",
         Hold::passwordLike},
        {"a Return handed over from the keyboard hold over text",
         [&](ReturnCheck &c) { EXPECT_FALSE(c.returnReaches(std::nullopt, true, true, showing)); }, "make it formal",
         Hold::typedAhead},
    };
    for (const auto &c : cases) {
        ReturnCheck check(runs.fn());
        c.happen(check);
        const QString request = QString::fromUtf8(c.request);
        EXPECT_EQ(check.mayLeave(request, false), c.held) << c.what;
        EXPECT_EQ(check.holdOf(request), c.held) << c.what;
        EXPECT_EQ(check.mayLeave(request, true), std::nullopt) << c.what << ": Control+Return sends it";
        check.reset();
        EXPECT_EQ(check.mayLeave(QStringLiteral("make it formal"), false), std::nullopt) << c.what << ": a new session";
    }
}

// A key the keyboard hold hands over was typed before the pill had the
// keyboard: it marks the pill as the display reports it, before any field
// takes it (an input method may eat it, the field may never see it).
TEST(PillKeysTest, AKeyHandedOverFromTheHoldMarksThePillAtOnce)
{
    ReturnCheck check(Runs{}.fn());
    PillKeys keys(check, [] { return ReturnCheck::Showing{10000, 10000, {}, true}; }, std::make_shared<SystemClock>());
    EXPECT_TRUE(keys.keyPressed(PopupDesktop::TypedKey{std::nullopt, false, false, 38}, false));
    EXPECT_EQ(check.mayLeave(QStringLiteral("make it formal"), false), Hold::typedAhead);
    // A key pressed here, once the pill was seen, marks nothing.
    ReturnCheck seenCheck(Runs{}.fn());
    PillKeys seenKeys(seenCheck, [] { return ReturnCheck::Showing{10000, 10000, {}, true}; }, std::make_shared<SystemClock>());
    EXPECT_TRUE(seenKeys.keyPressed(PopupDesktop::TypedKey{12000, false, false, 38}, false));
    EXPECT_EQ(seenCheck.mayLeave(QStringLiteral("make it formal"), false), std::nullopt);
}
