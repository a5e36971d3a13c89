#include "Rewrite/RewriteCoordinator.h"

#include "AIClient/FakeAIClient.h"
#include "Fence.h"
#include "Foundation/TestClock.h"
#include "Rewrite/RewriteErrorMapping.h"
#include "Rewrite/RewriteHUDCopy.h"
#include "Rewrite/RewriteLimits.h"
#include "RewriteFakes.h"
#include "TestSupport.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::FakePlaceProbe;
using solvane::test::FakeTextBridge;
using solvane::test::Gate;
using solvane::test::RecordingHUD;

namespace solvane {
void PrintTo(const RewriteStatus &status, std::ostream *os)
{
    static const char *names[] = {"error", "idle", "working", "success"};
    *os << names[int(status.kind)];
    if (!status.message.isEmpty())
        *os << '(' << status.message.toStdString() << ')';
}
} // namespace solvane

namespace {

const auto working = RewriteStatus::working();
const auto idle = RewriteStatus::idle();
const auto success = RewriteStatus::success();
using Statuses = std::vector<RewriteStatus>;

std::optional<QString> text(const char *value)
{
    return QString::fromUtf8(value);
}

class RewriteCoordinatorTest : public ::testing::Test
{
protected:
    void SetUp() override { makeCoordinator(nullptr); }

    void makeCoordinator(std::shared_ptr<RewritePlaceProbing> places)
    {
        coordinator = std::make_unique<RewriteCoordinator>(bridge, ai, hud, std::move(places), clock);
    }

    void start(std::optional<QPointF> anchor = QPointF(40, 60))
    {
        coordinator->start(ShortcutAction::instantRewrite, anchor);
    }

    // Runs queued work until nothing moves any more (virtual time stands still).
    void settle() { test::fence(); }

    // Runs the rewrites to their end, letting virtual time pass for the
    // closing idle.
    void runToEnd()
    {
        settle();
        for (int i = 0; i < 10 && coordinator->isRunning(); ++i) {
            clock->advance(seconds(1.0));
            settle();
        }
        ASSERT_FALSE(coordinator->isRunning());
    }

    Statuses statuses()
    {
        Statuses out;
        while (auto status = coordinator->status().tryNext())
            out.push_back(*status);
        return out;
    }

    std::shared_ptr<FakeTextBridge> bridge = std::make_shared<FakeTextBridge>();
    std::shared_ptr<FakeAIClient> ai = std::make_shared<FakeAIClient>();
    std::shared_ptr<RecordingHUD> hud = std::make_shared<RecordingHUD>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::unique_ptr<RewriteCoordinator> coordinator;
};

TEST_F(RewriteCoordinatorTest, PastesTheRewrittenSelection)
{
    bridge->enqueueCapture(text("  teh quick fox \n"));
    ai->enqueuePieces({"The quick", " fox."});
    start(QPointF(40, 60));
    settle();

    ASSERT_EQ(ai->completionCount(), 1);
    const CompletionRequest &request = ai->requests().front();
    EXPECT_EQ(request.mode, ProxyMode::quickRewrite);
    EXPECT_EQ(request.intent, "  teh quick fox \n"); // untrimmed
    EXPECT_FALSE(request.selection);
    EXPECT_FALSE(request.screenshot);
    EXPECT_FALSE(request.targetPersonID);
    EXPECT_TRUE(request.editInPlace);

    EXPECT_EQ(bridge->pasted, QStringList{"The quick fox."});
    EXPECT_EQ(bridge->pasteTargets, std::vector<std::optional<PasteTarget>>{std::nullopt});
    EXPECT_EQ(hud->calls, (QStringList{"working", "done"}));
    EXPECT_EQ(hud->anchors.front(), QPointF(40, 60));
    EXPECT_EQ(hud->untilBackCount, 1);
    // idle only a second after success
    EXPECT_EQ(statuses(), (Statuses{working, success}));
    clock->advance(seconds(0.9));
    settle();
    EXPECT_EQ(statuses(), Statuses{});
    clock->advance(seconds(0.1));
    settle();
    EXPECT_EQ(statuses(), Statuses{idle});
    EXPECT_FALSE(coordinator->isRunning());
}

TEST_F(RewriteCoordinatorTest, OtherActionsNeitherStartNorCancel)
{
    auto gate = std::make_shared<Gate>();
    bridge->enqueueCapture(text("draft"), gate);
    ai->enqueuePieces({"Draft."});
    start();
    settle();
    coordinator->start(ShortcutAction::popupPrompt, std::nullopt);
    coordinator->start(ShortcutAction::screenshotPopup, QPointF(1, 1));
    settle();
    EXPECT_EQ(bridge->captureCount, 1);
    gate->open();
    runToEnd();
    EXPECT_EQ(bridge->pasted, QStringList{"Draft."});
}

// An anchor still being probed holds back neither the copy nor the
// request; "Rewriting" waits for it and shows where it says, also when the
// rewrite fails or finds nothing to rewrite.
TEST_F(RewriteCoordinatorTest, AnAnchorStillProbedHoldsBackOnlyWhatIsShown)
{
    auto probe = [](std::shared_ptr<Gate> gate, QPointF at) -> QCoro::Task<std::optional<QPointF>> {
        co_await gate->wait();
        co_return at;
    };

    auto slow = std::make_shared<Gate>();
    bridge->enqueueCapture(text("draft"));
    ai->enqueuePieces({"Draft."});
    coordinator->start(ShortcutAction::instantRewrite, probe(slow, QPointF(7, 9)));
    settle();
    EXPECT_EQ(bridge->captureCount, 1);
    EXPECT_EQ(ai->completionCount(), 1) << "the request waited for the anchor";
    EXPECT_EQ(hud->calls, QStringList{});
    slow->open();
    runToEnd();
    EXPECT_EQ(hud->calls, (QStringList{"working", "done"}));
    EXPECT_EQ(hud->anchors, (std::vector<std::optional<QPointF>>{QPointF(7, 9)}));
    EXPECT_EQ(bridge->pasted, QStringList{"Draft."});

    hud->calls.clear();
    hud->anchors.clear();
    auto late = std::make_shared<Gate>();
    bridge->enqueueCapture(QString(RewriteLimits::maxSelectionChars + 1, 'x'));
    coordinator->start(ShortcutAction::instantRewrite, probe(late, QPointF(3, 4)));
    settle();
    EXPECT_EQ(hud->calls, QStringList{}) << "shown before the anchor was known";
    late->open();
    runToEnd();
    EXPECT_EQ(hud->calls, (QStringList{"working", "guard: " + RewriteHUDCopy::tooLong()}));
    EXPECT_EQ(hud->anchors, (std::vector<std::optional<QPointF>>{QPointF(3, 4)}));

    hud->calls.clear();
    hud->anchors.clear();
    auto empty = std::make_shared<Gate>();
    bridge->enqueueCapture(FakeTextBridge::Capture(std::optional<QString>()));
    coordinator->start(ShortcutAction::instantRewrite, probe(empty, QPointF(1, 2)));
    settle();
    EXPECT_EQ(hud->calls, QStringList{});
    empty->open();
    runToEnd();
    EXPECT_EQ(hud->calls, QStringList{"note: " + RewriteHUDCopy::nothingSelected()});
    EXPECT_EQ(hud->anchors, (std::vector<std::optional<QPointF>>{QPointF(1, 2)}));
    EXPECT_EQ(ai->completionCount(), 1);
}

// A double tap that finds nothing to rewrite (nothing selected, a terminal
// whose selection a click cleared, white space) says so at the text instead
// of leaving the user waiting for a rewrite that never comes.
TEST_F(RewriteCoordinatorTest, NothingToRewriteSaysSo)
{
    const std::vector<std::optional<QString>> selections{std::nullopt, QString(), QString(" \n\t \r\n")};
    for (const auto &selection : selections) {
        hud->calls.clear();
        hud->anchors.clear();
        bridge->enqueueCapture(selection);
        start(QPointF(12, 34));
        runToEnd();
        EXPECT_EQ(hud->calls, QStringList{"note: " + RewriteHUDCopy::nothingSelected()});
        EXPECT_EQ(hud->anchors, (std::vector<std::optional<QPointF>>{QPointF(12, 34)}));
    }
    EXPECT_EQ(statuses(), Statuses{});
    EXPECT_EQ(ai->completionCount(), 0);
}

TEST_F(RewriteCoordinatorTest, SelectionLengthLimit)
{
    bridge->enqueueCapture(QString(RewriteLimits::maxSelectionChars, 'x'));
    ai->enqueuePieces({"ok"});
    start();
    runToEnd();
    EXPECT_EQ(ai->completionCount(), 1);
    EXPECT_EQ(bridge->pasted, QStringList{"ok"});
    statuses();
    hud->calls.clear();

    bridge->enqueueCapture(QString(RewriteLimits::maxSelectionChars + 1, 'x'));
    start();
    runToEnd();
    EXPECT_EQ(ai->completionCount(), 1);
    EXPECT_EQ(hud->calls, (QStringList{"working", "guard: Selection is too long — try a paragraph"}));
    EXPECT_EQ(statuses(), (Statuses{working, idle}));
}

TEST_F(RewriteCoordinatorTest, CaptureFailuresShowTheirSentenceAtTheAnchorAndReportOnlyIdle)
{
    const std::vector<TextBridgeError> errors{TextBridgeError::accessibilityPermissionDenied,
                                              TextBridgeError::syntheticEventFailed};
    for (TextBridgeError error : errors) {
        hud->calls.clear();
        hud->anchors.clear();
        bridge->enqueueCapture(error);
        start(QPointF(7, 9));
        runToEnd();
        EXPECT_EQ(hud->calls, (QStringList{"working", "guard: " + RewriteErrorMapping::message(error)}));
        EXPECT_EQ(hud->anchors, std::vector<std::optional<QPointF>>{QPointF(7, 9)});
        EXPECT_EQ(statuses(), Statuses{idle});
    }
    EXPECT_EQ(hud->calls.last(), "guard: Couldn't post synthetic keystroke. Try again.");
    EXPECT_EQ(ai->completionCount(), 0);
}

TEST_F(RewriteCoordinatorTest, ReplyFailures)
{
    struct Case
    {
        const char *name;
        FakeAIClient::Reply reply;
        QStringList calls;
    };
    const QDateTime reset(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    const std::vector<Case> cases{
        {"limit shows the limit display, not the mapped sentence",
         {{}, AIClientError::quotaExceeded(reset, 2000, 2000), false},
         {"working", "limit: You've reached your weekly limit"}},
        {"limit without values", {{}, AIClientError::quotaExceeded({}, {}, {}), false},
         {"working", "limit: You've reached your weekly limit"}},
        {"server message", {{"Half a"}, AIClientError::http(500, QString("That text is too long. Try a shorter selection.")), false},
         {"working", "guard: That text is too long. Try a shorter selection."}},
        {"offline", {{}, AIClientError::offline(), false},
         {"working", "guard: You're offline. Check your connection and try again."}},
        {"timed out after pieces", {{"Some", " text"}, AIClientError::requestTimedOut(), false},
         {"working", "guard: Request timed out. Try again."}},
        {"empty reply", {{}, std::nullopt, false}, {"working", "guard: Nothing came back — try again"}},
    };
    for (const Case &c : cases) {
        hud->calls.clear();
        bridge->enqueueCapture(text("Please fix this."));
        ai->enqueue(c.reply);
        start();
        runToEnd();
        EXPECT_EQ(hud->calls, c.calls) << c.name;
        EXPECT_EQ(statuses(), (Statuses{working, idle})) << c.name;
        EXPECT_EQ(bridge->pasted, QStringList{}) << c.name;
        EXPECT_EQ(hud->untilBackCount, 0) << c.name;
    }
}

TEST_F(RewriteCoordinatorTest, ACancelledReplyIsSilent)
{
    bridge->enqueueCapture(text("Please fix this."));
    ai->enqueueFailure(AIClientError::canceled(), {"Plea"});
    start();
    runToEnd();
    EXPECT_EQ(hud->calls, QStringList{"working"});
    EXPECT_EQ(statuses(), Statuses{working});
    EXPECT_EQ(bridge->pasted, QStringList{});
}

TEST_F(RewriteCoordinatorTest, WhiteSpaceIsAReply)
{
    bridge->enqueueCapture(text("word"));
    ai->enqueuePieces({" "});
    start();
    runToEnd();
    EXPECT_EQ(bridge->pasted, QStringList{" "});
    EXPECT_EQ(hud->calls, (QStringList{"working", "done"}));
}

TEST_F(RewriteCoordinatorTest, RefusesAReplyThatLostASecret)
{
    struct Case
    {
        const char *name;
        QString selection;
        QString reply;
        bool pasted;
    };
    const QString key = "sk-live-4f9A8b7C6d5E4f3G2h1J";
    const std::vector<Case> cases{
        {"card written with other spacing", "Charge 4111 1111 1111 1111 today", "Charge 4111111111111111 today.", false},
        {"card kept", "Charge 4111 1111 1111 1111 today", "Please charge 4111 1111 1111 1111 today.", true},
        {"secret dropped", "use key " + key + " pls", "Use the key, please.", false},
        {"secret with other case", "use key " + key + " pls", "Use key " + key.toUpper() + ", please.", false},
        {"secret kept", "use key " + key + " pls", "Please use the key " + key + ".", true},
        {"no critical values", "Mail ada@example.com or call +1 415 555 0100", "Write to Ada.", true},
    };
    for (const Case &c : cases) {
        hud->calls.clear();
        bridge->pasted.clear();
        bridge->enqueueCapture(c.selection);
        ai->enqueuePieces({c.reply});
        start();
        runToEnd();
        if (c.pasted) {
            EXPECT_EQ(bridge->pasted, QStringList{c.reply}) << c.name;
            EXPECT_EQ(statuses(), (Statuses{working, success, idle})) << c.name;
        } else {
            EXPECT_EQ(bridge->pasted, QStringList{}) << c.name;
            EXPECT_EQ(hud->calls, (QStringList{"working", "guard: Left your original — the rewrite dropped a secret."}))
                << c.name;
            EXPECT_EQ(statuses(), (Statuses{working, idle})) << c.name;
        }
    }
}

TEST_F(RewriteCoordinatorTest, AnyPasteFailureLeavesTheReplyOnTheClipboardAsASuccess)
{
    for (TextBridgeError error : {TextBridgeError::pasteNotConsumed, TextBridgeError::syntheticEventFailed,
                                  TextBridgeError::accessibilityPermissionDenied}) {
        hud->calls.clear();
        bridge->enqueueCapture(text("draft"));
        ai->enqueuePieces({"Draft."});
        bridge->enqueuePaste(error);
        start();
        settle();
        EXPECT_EQ(hud->calls, (QStringList{"working", "copied: Draft."}));
        EXPECT_EQ(statuses(), (Statuses{working, success}));
        clock->advance(seconds(1.0));
        settle();
        EXPECT_EQ(statuses(), Statuses{idle});
    }
}

// The bridge read the field back and it kept its text: no success of any
// kind, and the user is told where the reply is (the bridge left it there).
TEST_F(RewriteCoordinatorTest, APasteTheFieldDidNotTakeIsNoSuccess)
{
    bridge->enqueueCapture(text("draft"));
    ai->enqueuePieces({"Draft."});
    bridge->enqueuePaste(TextBridgeError::pasteNotTaken);
    start();
    runToEnd();
    EXPECT_EQ(hud->calls, (QStringList{"working", "guard: Couldn't insert — the text is on your clipboard. Press Ctrl+V "
                                                  "where you want it."}));
    EXPECT_EQ(statuses(), (Statuses{working, idle}));
}

TEST_F(RewriteCoordinatorTest, WaitsUntilTheUserIsBackBeforePasting)
{
    hud->back = std::make_shared<Gate>();
    bridge->enqueueCapture(text("draft"));
    ai->enqueuePieces({"Draft."});
    start();
    settle();
    EXPECT_EQ(hud->untilBackCount, 1);
    EXPECT_EQ(bridge->pasted, QStringList{});
    clock->advance(seconds(30));
    settle();
    EXPECT_EQ(bridge->pasted, QStringList{});
    hud->back->open();
    settle();
    EXPECT_EQ(bridge->pasted, QStringList{"Draft."});
}

// The display's wait ended without the user coming back (hidden, replaced
// by a note, run out): the reply goes to the clipboard, even where the place
// reads the same or is not known at all.
TEST_F(RewriteCoordinatorTest, AWaitThatEndsWithoutTheUserPutsTheReplyOnTheClipboard)
{
    const RewritePlace editor{4242, 0x1a00003, ":1.42/x", false, {}, {}};
    for (bool withPlaces : {false, true}) {
        SCOPED_TRACE(withPlaces);
        auto places = std::make_shared<FakePlaceProbe>();
        places->place = editor;
        makeCoordinator(withPlaces ? places : nullptr);
        hud->calls.clear();
        bridge->pasted.clear();
        hud->userCameBack = false;
        bridge->enqueueCapture(text("draft"));
        ai->enqueuePieces({"Draft."});
        start();
        runToEnd();
        EXPECT_EQ(bridge->pasted, QStringList{});
        EXPECT_EQ(hud->calls, (QStringList{"working", "copied: Draft."}));
        EXPECT_EQ(statuses(), (Statuses{working, success, idle}));
    }
}

// A newer trigger replaces the running rewrite wherever it is; the replaced
// one shows, pastes and reports nothing from then on.
TEST_F(RewriteCoordinatorTest, ANewerStartSilencesTheRunningRewrite)
{
    enum class Stage { capturing, streaming, waitingForReturn, sleepingBeforeIdle };
    for (Stage stage : {Stage::capturing, Stage::streaming, Stage::waitingForReturn, Stage::sleepingBeforeIdle}) {
        SCOPED_TRACE(int(stage));
        bridge = std::make_shared<FakeTextBridge>();
        ai = std::make_shared<FakeAIClient>();
        hud = std::make_shared<RecordingHUD>();
        makeCoordinator(nullptr);

        auto captureGate = std::make_shared<Gate>();
        bridge->enqueueCapture(text("first"), stage == Stage::capturing ? captureGate : nullptr);
        if (stage != Stage::capturing) // a rewrite stopped at its capture never asks for one
            ai->enqueue({{"First"}, std::nullopt, stage == Stage::streaming});
        if (stage == Stage::waitingForReturn)
            hud->back = std::make_shared<Gate>();
        start();
        settle();

        bridge->enqueueCapture(text("second"));
        ai->enqueuePieces({"Second."});
        auto firstReturn = hud->back;
        hud->back = nullptr; // the second rewrite's user is back at once
        const QStringList before = hud->calls;
        start();
        settle();
        // The first one's gates open only now: too late to matter.
        captureGate->open();
        if (firstReturn)
            firstReturn->open();
        if (stage == Stage::streaming) {
            EXPECT_TRUE(ai->wasCancelled(0));
            ai->push(0, " more");
            ai->finish(0);
        }
        runToEnd();

        // Only a rewrite that had already pasted before the newer start got its text in.
        const QStringList expectedPastes = stage == Stage::sleepingBeforeIdle ? QStringList{"First", "Second."}
                                                                              : QStringList{"Second."};
        EXPECT_EQ(bridge->pasted, expectedPastes);
        QStringList after = hud->calls.mid(before.size());
        EXPECT_EQ(after, (QStringList{"working", "done"}));
        const Statuses all = statuses();
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(Statuses(all.end() - 3, all.end()), (Statuses{working, success, idle}));
        EXPECT_EQ(std::count(all.begin(), all.end(), success), stage == Stage::sleepingBeforeIdle ? 2 : 1);
    }
}

TEST_F(RewriteCoordinatorTest, APasteUnderWayCompletesButStaysSilentOnceReplaced)
{
    auto pasteGate = std::make_shared<Gate>();
    bridge->enqueueCapture(text("first"));
    ai->enqueuePieces({"First."});
    bridge->enqueuePaste(PasteOutcome::read, pasteGate);
    start();
    settle();
    ASSERT_TRUE(pasteGate->isWaiting());

    bridge->enqueueCapture(std::optional<QString>()); // the second trigger finds no selection
    start();
    settle();
    EXPECT_TRUE(pasteGate->isWaiting()); // not cut short
    pasteGate->open();
    runToEnd();

    EXPECT_EQ(bridge->pasted, QStringList{"First."});
    // "Rewriting" of the replaced rewrite gives way to the newer one's
    // note, and its working is closed.
    EXPECT_EQ(hud->calls, (QStringList{"working", "note: " + RewriteHUDCopy::nothingSelected()}));
    EXPECT_EQ(statuses(), (Statuses{working, idle}));
}

TEST_F(RewriteCoordinatorTest, PastesOnlyWhereTheRewriteStarted)
{
    struct Case
    {
        const char *name;
        std::optional<RewritePlace> later;
        bool pasted;
    };
    const RewritePlace editor{4242, 0x1a00003, ":1.42/org/a11y/atspi/accessible/17", false, {}, {}};
    const std::vector<Case> cases{
        {"same field", editor, true},
        {"same window, field unknown now", RewritePlace{4242, 0x1a00003, {}, false, {}, {}}, true},
        {"another application", RewritePlace{777, 0x2200001, ":1.50/x", false, {}, {}}, false},
        {"another window of the same application", RewritePlace{4242, 0x1a00099, {}, false, {}, {}}, false},
        {"another field of the same window", RewritePlace{4242, 0x1a00003, ":1.42/org/a11y/atspi/accessible/30", false, {}, {}},
         false},
        {"no window active", std::nullopt, false},
    };
    for (const Case &c : cases) {
        auto places = std::make_shared<FakePlaceProbe>();
        makeCoordinator(places);
        hud->calls.clear();
        bridge->pasted.clear();
        bridge->pasteTargets.clear();
        hud->back = std::make_shared<Gate>();
        places->place = editor;
        bridge->enqueueCapture(text("draft"));
        ai->enqueuePieces({"Draft."});
        start();
        settle();
        // The display's wait ends (closed, or a note replaced it) wherever the user is.
        places->place = c.later;
        hud->back->open();
        runToEnd();
        if (c.pasted) {
            EXPECT_EQ(bridge->pasted, QStringList{"Draft."}) << c.name;
            EXPECT_EQ(hud->calls, (QStringList{"working", "done"})) << c.name;
            // The bridge is told where the paste must land: a window switch
            // after this check must not receive it.
            ASSERT_EQ(bridge->pasteTargets.size(), 1u) << c.name;
            EXPECT_EQ(bridge->pasteTargets.front(), PasteTarget(editor.pid, editor.window)) << c.name;
        } else {
            EXPECT_EQ(bridge->pasted, QStringList{}) << c.name;
            EXPECT_EQ(hud->calls, (QStringList{"working", "copied: Draft."})) << c.name;
        }
        EXPECT_EQ(statuses(), (Statuses{working, success, idle})) << c.name;
    }
}

// A terminal's text cannot be rewritten: its paste types the reply at the
// prompt, and that is what the user is told, with no Ctrl+Z offered (it
// would stop the program in front).
TEST_F(RewriteCoordinatorTest, InATerminalTheReplyIsSaidToBeTypedAtThePrompt)
{
    auto places = std::make_shared<FakePlaceProbe>();
    makeCoordinator(places);
    places->place = RewritePlace{4242, 0x1a00003, {}, true, QStringLiteral("Ctrl+Shift+V"), {}};
    bridge->enqueueCapture(text("ls -la"));
    ai->enqueuePieces({"ls -la ~"});
    start();
    runToEnd();
    EXPECT_EQ(bridge->pasted, QStringList{"ls -la ~"});
    EXPECT_EQ(hud->calls, (QStringList{"working", "guard: " + RewriteHUDCopy::typedAtPrompt()}));
    EXPECT_EQ(statuses(), (Statuses{working, success, idle}));

    // A terminal that did not read the paste: the reply is on the clipboard
    // for the terminal's own paste key, which Ctrl+V is not.
    hud->calls.clear();
    bridge->enqueueCapture(text("ls -la"));
    bridge->enqueuePaste(FakeTextBridge::Paste(TextBridgeError::pasteNotConsumed));
    ai->enqueuePieces({"ls -la ~"});
    start();
    runToEnd();
    EXPECT_EQ(hud->calls, (QStringList{"working", "guard: Copied — paste with Ctrl+Shift+V"}));

    // An application that got no paste chord: its own paste key is named,
    // and where none is known, only where the reply is.
    for (const auto &[key, told] : {std::pair{QStringLiteral("Shift+Insert"), QStringLiteral("Copied — paste with Shift+Insert")},
                                    std::pair{QString(), QStringLiteral("Copied — the reply is on the clipboard")}}) {
        hud->calls.clear();
        places->place = RewritePlace{4242, 0x1a00003, {}, false, {}, key};
        bridge->enqueueCapture(text("the line"));
        bridge->enqueuePaste(FakeTextBridge::Paste(TextBridgeError::pasteNotSent));
        ai->enqueuePieces({"The line."});
        start();
        runToEnd();
        EXPECT_EQ(hud->calls, (QStringList{"working", "guard: " + told}));
    }
}

// What a double tap ends with follows what is known of the focus and the
// paste: a focus known not to take text (a list whose item was copied)
// sends no request; a paste read where the focus could not be judged is
// only said to have been sent, unless the selection was seen to go and the
// reply was read in its place; an editor whose paste key is a command of
// its own gets none, and the user is told how to put the reply in.
TEST_F(RewriteCoordinatorTest, WhatTheUserIsToldIsOnlyWhatTheFocusAndThePasteShowed)
{
    struct Case
    {
        const char *name;
        FocusAssessment focus;
        FakeTextBridge::Paste paste;
        int requests;
        QStringList told;
        Statuses statuses;
    };
    const FakeTextBridge::Paste read(PasteOutcome::read);
    const std::vector<Case> cases{
        {"a list item", FocusAssessment::nonInput, read, 0, {"note: " + RewriteHUDCopy::notText()}, {}},
        {"a field", FocusAssessment::editable, read, 1, {"working", "done"}, {working, success, idle}},
        {"a focus the bus does not show", FocusAssessment::unknown, read, 1,
         {"working", "guard: " + RewriteHUDCopy::pastedUnchecked()}, {working, success, idle}},
        // The copy is still tried: it changes nothing in the document, and
        // only a selection it copied is rewritten, back where it started.
        {"a focus not told in time", FocusAssessment::unanswered, read, 1,
         {"working", "guard: " + RewriteHUDCopy::pastedUnchecked()}, {working, success, idle}},
        {"a selection seen replaced where the bus shows no focus", FocusAssessment::none,
         FakeTextBridge::Paste(PasteOutcome::selectionReplaced), 1, {"working", "done"}, {working, success, idle}},
        {"an editor with keys of its own", FocusAssessment::unknown, FakeTextBridge::Paste(TextBridgeError::pasteNotSent), 1,
         {"working", "guard: " + RewriteHUDCopy::copiedForOwnKeys({})}, {working, success, idle}},
        // Nobody read it, and the user copied something else meanwhile:
        // that copy stays, and nothing says the reply is on the clipboard.
        {"a copy made while the paste waited", FocusAssessment::editable,
         FakeTextBridge::Paste(TextBridgeError::pasteSupplanted), 1,
         {"working", "guard: " + RewriteErrorMapping::message(TextBridgeError::pasteSupplanted)}, {working, idle}},
    };
    for (const Case &c : cases) {
        makeCoordinator(nullptr);
        hud->calls.clear();
        bridge->pasted.clear();
        bridge->assessment = c.focus;
        const int before = ai->completionCount();
        bridge->enqueueCapture(text("first item"));
        ai->enqueuePieces({"First item."});
        if (c.requests > 0)
            bridge->enqueuePaste(c.paste);
        start();
        runToEnd();
        EXPECT_EQ(ai->completionCount() - before, c.requests) << c.name;
        EXPECT_EQ(hud->calls, c.told) << c.name;
        EXPECT_EQ(statuses(), c.statuses) << c.name;
    }
}

TEST_F(RewriteCoordinatorTest, GoingAwayCancelsTheRunningRewrite)
{
    hud->back = std::make_shared<Gate>();
    bridge->enqueueCapture(text("draft"));
    ai->enqueuePieces({"Draft."});
    start();
    settle();
    coordinator.reset();
    hud->back->open();
    settle();
    EXPECT_EQ(bridge->pasted, QStringList{});
    EXPECT_EQ(hud->calls, QStringList{"working"});
}

} // namespace
