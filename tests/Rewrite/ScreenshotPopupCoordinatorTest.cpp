/*
 * Exercises ScreenshotPopupCoordinator against fakes for the text bridge, AI client, popup
 * presenter (`pill`), screen capture, settings opener, place probe and clock. A test opens a
 * session with startText, startTapText, start or beginPushToTalk. It lets queued coroutine work
 * run with settle() and sends popup events through the pill. It then checks what the pill showed,
 * the request the AI client got, what was pasted, and the statuses emitted. Time moves only
 * through clock->advance, so status timers and the screenshot deadline fire exactly when a test
 * advances past them.
 */
#include "Rewrite/ScreenshotPopupCoordinator.h"
#include "Rewrite/RewriteErrorMapping.h"
#include "Rewrite/RewriteHUDCopy.h"

#include "AIClient/FakeAIClient.h"
#include "Fence.h"
#include "Foundation/TestClock.h"
#include "PopupFakes.h"
#include "RewriteFakes.h"
#include "ScreenCapture/FakeScreenCapture.h"
#include "TestSupport.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::FakePlaceProbe;
using solvane::test::FakePopupPresenter;
using solvane::test::FakeTextBridge;
using solvane::test::Gate;
using solvane::test::RecordingSettingsOpener;

namespace solvane {
// Declared so gtest can print RewriteStatus values when a status comparison fails.
void PrintTo(const RewriteStatus &status, std::ostream *os);
} // namespace solvane

namespace {

// Shorthands for the statuses compared against statuses().
const auto working = RewriteStatus::working();
const auto idle = RewriteStatus::idle();
const auto success = RewriteStatus::success();
using Statuses = std::vector<RewriteStatus>;

// Wraps a UTF-8 literal as an optional, to compare with the optional text fields of a request.
std::optional<QString> text(const char *value)
{
    return QString::fromUtf8(value);
}

class AskCoordinatorTest : public ::testing::Test
{
protected:
    // Each test starts with a capture that returns the sample screenshot with no delay, unless the
    // test changes the fake.
    void SetUp() override
    {
        capture->setScreenshot(FakeScreenCapture::sample());
        make();
    }

    // A test that swaps in a new fake calls make() again, so a coordinator built with that fake is
    // the one driven.
    void make()
    {
        ScreenshotPopupCoordinator::Dependencies d;
        d.textBridge = bridge;
        d.aiClient = ai;
        d.presenter = pill;
        d.screenCapture = capture;
        d.settingsOpener = settings;
        d.places = places;
        d.clock = clock;
        coordinator = std::make_unique<ScreenshotPopupCoordinator>(std::move(d));
    }

    // Runs queued work until nothing moves any more (virtual time stands still).
    void settle() { test::fence(); }

    // Drains the statuses emitted since the last call; tryNext yields nothing when none is
    // pending. A call made only to empty the queue leaves later checks seeing only new statuses.
    Statuses statuses()
    {
        Statuses out;
        while (auto status = coordinator->status().tryNext())
            out.push_back(*status);
        return out;
    }

    // Opens a written session over `selection` and submits `request`.
    void ask(const char *selection, const char *request, QStringList reply)
    {
        // A null selection queues no capture, so the bridge answers with no selection and the
        // session opens in reply mode.
        if (selection)
            bridge->enqueueCapture(text(selection));
        ai->enqueuePieces(std::move(reply));
        // The false second argument skips the focus check, so the bridge is not asked for an
        // assessment.
        coordinator->startText(QPointF(40, 60), false);
        settle();
        ASSERT_TRUE(pill->send(PopupEvent::customSubmitted(QString::fromUtf8(request), PopupInputSource::typed)));
        settle();
    }

    // Shared so the test keeps handles on the same fakes the coordinator uses.
    std::shared_ptr<FakeTextBridge> bridge = std::make_shared<FakeTextBridge>();
    std::shared_ptr<FakeAIClient> ai = std::make_shared<FakeAIClient>();
    std::shared_ptr<FakePopupPresenter> pill = std::make_shared<FakePopupPresenter>();
    std::shared_ptr<FakeScreenCapture> capture = std::make_shared<FakeScreenCapture>();
    std::shared_ptr<RecordingSettingsOpener> settings = std::make_shared<RecordingSettingsOpener>();
    std::shared_ptr<FakePlaceProbe> places = std::make_shared<FakePlaceProbe>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::unique_ptr<ScreenshotPopupCoordinator> coordinator;
};

TEST_F(AskCoordinatorTest, RewritesTheSelectionWithTheScreenshotAndPastesWhereItStarted)
{
    // The place probed when the session opens decides where the reply goes: its first two fields
    // come back as the paste target checked below.
    places->place = RewritePlace{77, 0x1200007, QStringLiteral(":1.5/field"), false, {}, {}};
    // The reply streams in two pieces, which are joined into the single pasted text.
    ask("Dear Bob, see you", "make it formal", {"Dear Robert,", " I look forward to it."});

    ASSERT_EQ(pill->presentations.size(), 1u);
    const auto &shown = pill->presentations.front();
    EXPECT_EQ(shown.selection, "Dear Bob, see you");
    EXPECT_EQ(shown.mode, PopupMode::rewrite);
    EXPECT_EQ(shown.screenshot, FakeScreenCapture::sample());
    EXPECT_FALSE(shown.screenshotError);
    EXPECT_EQ(shown.anchor, QPointF(40, 60));
    EXPECT_EQ(shown.mic, PopupMicBehavior::off);

    ASSERT_EQ(ai->completionCount(), 1);
    const CompletionRequest &request = ai->requests().front();
    EXPECT_EQ(request.mode, ProxyMode::askText);
    EXPECT_EQ(request.intent, "make it formal");
    EXPECT_EQ(request.selection, text("Dear Bob, see you"));
    EXPECT_EQ(request.screenshot, FakeScreenCapture::sample().jpegData);
    EXPECT_EQ(request.screenshotApp, text("Writer"));
    EXPECT_EQ(request.screenshotTitle, text("Quarterly report.odt"));
    EXPECT_FALSE(request.targetPersonID);
    EXPECT_TRUE(request.editInPlace);

    EXPECT_EQ(bridge->pasted, QStringList{"Dear Robert, I look forward to it."});
    EXPECT_EQ(bridge->pasteTargets, std::vector<std::optional<PasteTarget>>{PasteTarget(77, 0x1200007)});
    // A pasted reply ends the session: the pill finishes the stream, yields, and is dismissed.
    EXPECT_EQ(pill->calls, (QStringList{"present", "beginStream", "finished", "yield", "dismiss"}));
    EXPECT_EQ(statuses(), (Statuses{working, success}));
    // The success status turns to idle after one second of virtual time.
    clock->advance(seconds(1.0));
    settle();
    EXPECT_EQ(statuses(), Statuses{idle});
}

// A request the pill sends as a secret (a password sent on purpose) asks the
// AI client to send it as a secret, with or without a selection; any other
// does not.
TEST_F(AskCoordinatorTest, ARequestSentAsASecretGoesToTheAIClientAsOne)
{
    // Four rounds cover secret or not, with a selection or without; the intent text is sent
    // unchanged every time.
    for (const bool secret : {true, false}) {
        for (const char *selection : {"Dear Bob, see you", static_cast<const char *>(nullptr)}) {
            if (selection)
                bridge->enqueueCapture(text(selection));
            ai->enqueuePieces({"ok"});
            const int before = ai->completionCount();
            coordinator->startText(QPointF(40, 60), false);
            settle();
            ASSERT_TRUE(pill->send(PopupEvent::customSubmitted(QStringLiteral("Summer2024!"), PopupInputSource::typed, secret)));
            settle();
            ASSERT_EQ(ai->completionCount(), before + 1);
            EXPECT_EQ(ai->requests().back().intentIsSecret, secret) << (selection ? "with a selection" : "without");
            EXPECT_EQ(ai->requests().back().intent, "Summer2024!");
            // Advancing the clock lets the previous round's timers run out before the next session
            // opens.
            clock->advance(seconds(2.0));
            settle();
        }
    }
}

TEST_F(AskCoordinatorTest, ModeAndRequestFollowTheSelectionAndTheSource)
{
    struct Case
    {
        const char *name;
        std::optional<QString> selection; // nothing: no selection at all
        PopupInputSource source;
        PopupMode mode;
        ProxyMode proxyMode;
        std::optional<QString> sentSelection;
        bool editInPlace;
    };
    // An empty copied string counts as no selection, but a single space does not: it opens a
    // rewrite and is sent as the selection. A spoken request uses askVoice, a typed one askText.
    const Case cases[] = {
        {"no selection, typed", std::nullopt, PopupInputSource::typed, PopupMode::reply, ProxyMode::askText,
         std::nullopt, false},
        {"empty copy, spoken", QString(), PopupInputSource::spoken, PopupMode::reply, ProxyMode::askVoice,
         std::nullopt, false},
        {"one space, spoken", QStringLiteral(" "), PopupInputSource::spoken, PopupMode::rewrite,
         ProxyMode::askVoice, QStringLiteral(" "), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes for each case, so queues, counts and presentations start empty; make() binds
        // them.
        bridge = std::make_shared<FakeTextBridge>();
        ai = std::make_shared<FakeAIClient>();
        pill = std::make_shared<FakePopupPresenter>();
        make();
        if (c.selection)
            bridge->enqueueCapture(*c.selection);
        ai->enqueuePieces({"Sure."});
        coordinator->startText(std::nullopt, false);
        settle();
        ASSERT_EQ(pill->presentations.size(), 1u);
        EXPECT_EQ(pill->presentations[0].mode, c.mode);
        EXPECT_EQ(pill->presentations[0].selection, c.selection.value_or(QString()));
        pill->send(PopupEvent::customSubmitted("reply to this", c.source));
        settle();
        ASSERT_EQ(ai->completionCount(), 1);
        EXPECT_EQ(ai->requests()[0].mode, c.proxyMode);
        EXPECT_EQ(ai->requests()[0].selection, c.sentSelection);
        EXPECT_EQ(ai->requests()[0].editInPlace, c.editInPlace);
        // The reply is pasted in reply mode too, because the bridge's default assessment is
        // editable.
        EXPECT_EQ(bridge->pasted, QStringList{"Sure."});
    }
}

TEST_F(AskCoordinatorTest, OneTapActionsOnlyInRewriteMode)
{
    // With no capture queued there is no selection, so the pill is in reply mode and the shorten
    // tap sends nothing.
    coordinator->startText(std::nullopt, false);
    settle();
    pill->send(PopupEvent::pillTapped(PopupAction::shorten));
    settle();
    EXPECT_EQ(ai->completionCount(), 0);

    bridge->enqueueCapture(text("A long sentence."));
    ai->enqueuePieces({"Short."});
    coordinator->startText(std::nullopt, false);
    settle();
    pill->send(PopupEvent::pillTapped(PopupAction::shorten));
    settle();
    ASSERT_EQ(ai->completionCount(), 1);
    // In rewrite mode the tap sends the action's fixed instruction as the intent, together with
    // the selection and edit in place.
    EXPECT_EQ(ai->requests()[0].intent, PopupActions::instruction(PopupAction::shorten));
    EXPECT_EQ(ai->requests()[0].mode, ProxyMode::askText);
    EXPECT_EQ(ai->requests()[0].selection, text("A long sentence."));
    EXPECT_TRUE(ai->requests()[0].editInPlace);
}

TEST_F(AskCoordinatorTest, FocusGateOfATap)
{
    // Without the gate the bridge is never asked.
    coordinator->startText(std::nullopt, false);
    settle();
    EXPECT_EQ(bridge->assessCount, 0);
    EXPECT_EQ(pill->presentations.size(), 1u);

    // unknown and none open the pill.
    for (FocusAssessment verdict : {FocusAssessment::unknown, FocusAssessment::none}) {
        // With true, the bridge is asked for a verdict before opening; unknown and none both let
        // the pill open, giving three presentations in all.
        bridge->assessment = verdict;
        coordinator->startText(std::nullopt, true);
        settle();
    }
    EXPECT_EQ(pill->presentations.size(), 3u);

    // nonInput leaves the open session untouched: it still takes requests.
    bridge->assessment = FocusAssessment::nonInput;
    // The earlier session stays open, so the request typed next goes to it.
    coordinator->startText(std::nullopt, true);
    settle();
    EXPECT_EQ(pill->presentations.size(), 3u);
    // Reset so that the reply's paste sees an editable target; with nonInput it would be copied
    // instead of pasted.
    bridge->assessment = FocusAssessment::editable;
    ai->enqueuePieces({"Hi."});
    EXPECT_TRUE(pill->send(PopupEvent::customSubmitted("hello", PopupInputSource::typed)));
    settle();
    EXPECT_EQ(bridge->pasted, QStringList{"Hi."});
}

// Coroutines that answer at once, used to build the already-probed answers startTapText takes.
QCoro::Task<std::optional<ScreenAnchor>> anchorAt(std::optional<ScreenAnchor> at)
{
    co_return at;
}

QCoro::Task<FocusAssessment> verdict(FocusAssessment answer)
{
    co_return answer;
}

QCoro::Task<bool> isPassword(bool answer)
{
    co_return answer;
}

TEST_F(AskCoordinatorTest, ATapUsesWhatWasProbedSinceItsRelease)
{
    // The gate asked at the release answers for the tap, and a field found
    // with no selection is not copied from: the pill opens in reply mode.
    bridge->enqueueCapture(text("never read"));
    coordinator->startTapText({anchorAt(QPointF(7, 9)), verdict(FocusAssessment::editable), true, std::nullopt});
    settle();
    // Both probes answer at once and the early verdict is used as given, so the bridge is not
    // assessed and nothing is copied.
    EXPECT_EQ(bridge->assessCount, 0);
    EXPECT_EQ(bridge->captureCount, 0);
    ASSERT_EQ(pill->presentations.size(), 1u);
    EXPECT_EQ(pill->presentations[0].mode, PopupMode::reply);
    EXPECT_EQ(pill->presentations[0].selection, QString());
    EXPECT_EQ(pill->presentations[0].anchor, QPointF(7, 9));

    // Without that finding the selection is copied as before.
    coordinator->startTapText({anchorAt(std::nullopt), verdict(FocusAssessment::unknown), false, std::nullopt});
    settle();
    EXPECT_EQ(bridge->captureCount, 1);
    ASSERT_EQ(pill->presentations.size(), 2u);
    EXPECT_EQ(pill->presentations[1].mode, PopupMode::rewrite);
    EXPECT_EQ(pill->presentations[1].selection, "never read");

    // A field the early gate found not to take text opens nothing.
    coordinator->startTapText({anchorAt(std::nullopt), verdict(FocusAssessment::nonInput), true, std::nullopt});
    settle();
    // nonInput opens nothing and leaves the previous pill's session open.
    EXPECT_EQ(pill->presentations.size(), 2u);
    EXPECT_TRUE(pill->sessionOpen());

    // Without an early gate the coordinator asks the bridge itself.
    coordinator->startTapText({anchorAt(std::nullopt), std::nullopt, false, std::nullopt});
    settle();
    EXPECT_EQ(bridge->assessCount, 1);
    EXPECT_EQ(pill->presentations.size(), 3u);

    // A password field (editable, as the gate sees it) opens nothing and
    // drops the keys held since the tap; a field found not to be one opens
    // the pill.
    pill->calls.clear();
    coordinator->startTapText({anchorAt(std::nullopt), verdict(FocusAssessment::editable), true, isPassword(true)});
    settle();
    EXPECT_EQ(pill->presentations.size(), 3u);
    // A password check answering true only makes the pill release the keyboard.
    EXPECT_EQ(pill->calls, QStringList{"releaseKeyboard"});
    coordinator->startTapText({anchorAt(std::nullopt), verdict(FocusAssessment::editable), true, isPassword(false)});
    settle();
    EXPECT_EQ(pill->presentations.size(), 4u);
}

// Where the focus was not told in time, a tap opens no pill: the keys held
// since it go back where they were typed, and nothing is copied.
TEST_F(AskCoordinatorTest, ATapWhoseFocusWasNotToldInTimeGivesTheKeysBack)
{
    // unanswered means the focus was not reported in time, so nothing opens and nothing is copied.
    coordinator->startTapText({anchorAt(std::nullopt), verdict(FocusAssessment::unanswered), false, std::nullopt});
    settle();
    EXPECT_TRUE(pill->presentations.empty());
    EXPECT_EQ(pill->calls, QStringList{"releaseKeyboard"});
    EXPECT_EQ(bridge->captureCount, 0);

    // Asked by the coordinator itself (a tap while a pill shows elsewhere), the same.
    pill->calls.clear();
    bridge->assessment = FocusAssessment::unanswered;
    coordinator->startText(std::nullopt, true);
    settle();
    EXPECT_TRUE(pill->presentations.empty());
    EXPECT_EQ(pill->calls, QStringList{"releaseKeyboard"});
    EXPECT_EQ(ai->completionCount(), 0);
}

TEST_F(AskCoordinatorTest, AGateStillAskingLosesToANewerTrigger)
{
    // The tap's focus check hangs at this gate until after a newer start(). Opening the gate
    // afterwards must not present the tap's session: only start's auto-recording pill appears.
    bridge->assessGate = std::make_shared<Gate>();
    coordinator->startText(std::nullopt, true);
    settle();
    coordinator->start(QPointF(5, 5));
    settle();
    bridge->assessGate->open();
    settle();
    ASSERT_EQ(pill->presentations.size(), 1u);
    EXPECT_EQ(pill->presentations[0].mic, PopupMicBehavior::autoRecord);
    EXPECT_TRUE(pill->sessionOpen());
}

TEST_F(AskCoordinatorTest, ThePillOpensBeforeTheScreenshotAndARequestSentBeforeItGoesWithout)
{
    // The screenshot comes 2 s after the tap: the pill is up at once, and a
    // request typed meanwhile goes at once, without it: the user never saw
    // it in the pill.
    capture->setDelay(seconds(2), clock);
    places->place = RewritePlace{77, 0x1200007, {}, false, {}, {}};
    bridge->enqueueCapture(text("Dear Bob"));
    ai->enqueuePieces({"Dear Robert"});
    coordinator->startText(QPointF(40, 60), false);
    settle();
    ASSERT_EQ(pill->presentations.size(), 1u);
    EXPECT_EQ(pill->presentations[0].mode, PopupMode::rewrite);
    EXPECT_FALSE(pill->presentations[0].screenshot);
    EXPECT_FALSE(pill->presentations[0].screenshotError);
    EXPECT_EQ(capture->callCount(), 1);
    // The capture is still running, not cancelled, while the pill is already up.
    EXPECT_FALSE(capture->lastToken().isCancelled());

    // Keeps the finished reply in the pill instead of applying it, so the call list stops at
    // finished and the later attach shows.
    pill->applyOnFinish = false;
    ASSERT_TRUE(pill->send(PopupEvent::customSubmitted("make it formal", PopupInputSource::typed)));
    settle();
    ASSERT_EQ(ai->completionCount(), 1) << "the request waited for the screenshot";
    EXPECT_FALSE(ai->requests()[0].screenshot);
    EXPECT_FALSE(ai->requests()[0].screenshotApp);
    EXPECT_EQ(ai->requests()[0].selection, text("Dear Bob"));
    EXPECT_EQ(pill->calls, (QStringList{"present", "beginStream", "finished"}));

    // It still reaches the pill when it comes (the pill keeps it off a
    // request already sent); nothing else is sent.
    clock->advance(seconds(2));
    settle();
    // The late screenshot reaches the pill as an attach, after the request has gone.
    EXPECT_EQ(pill->calls, (QStringList{"present", "beginStream", "finished", "attach"}));
    EXPECT_EQ(ai->completionCount(), 1);

    // A screenshot that came before the request: attached as it came, sent
    // with the request at once.
    ai->enqueuePieces({"Sure."});
    // A voice session this time: the screenshot lands 2 s later and is attached to the
    // presentation before the request is spoken.
    coordinator->start(std::nullopt);
    settle();
    ASSERT_EQ(pill->presentations.size(), 2u);
    EXPECT_FALSE(pill->presentations[1].screenshot);
    clock->advance(seconds(2));
    settle();
    EXPECT_EQ(pill->presentations[1].screenshot, FakeScreenCapture::sample());
    ASSERT_TRUE(pill->send(PopupEvent::customSubmitted("what is this", PopupInputSource::spoken)));
    settle();
    ASSERT_EQ(ai->completionCount(), 2);
    EXPECT_EQ(ai->requests()[1].screenshot, FakeScreenCapture::sample().jpegData);
}

TEST_F(AskCoordinatorTest, ThePillWaitsOnlyUntilTheScreenshotHasCheckedTheApplicationInFront)
{
    // The pill comes to the front when it takes the keyboard: the capture
    // must have read and checked the application in front before that, but
    // its pixels may come later.
    capture->setDelay(seconds(2), clock);
    // The capture's application checks stay pending, and the pill is not presented until they
    // finish.
    capture->setChecksPending(true);
    coordinator->startText(std::nullopt, false);
    settle();
    EXPECT_TRUE(pill->presentations.empty());
    capture->finishChecks();
    settle();
    ASSERT_EQ(pill->presentations.size(), 1u);
    EXPECT_FALSE(pill->presentations[0].screenshot);
    clock->advance(seconds(2));
    settle();
    EXPECT_EQ(pill->presentations[0].screenshot, FakeScreenCapture::sample());

    // Checks that never answer hold the pill no longer than the capture's deadline.
    capture->setDelay(seconds(3600), clock);
    coordinator->startText(std::nullopt, false);
    settle();
    EXPECT_EQ(pill->presentations.size(), 1u);
    clock->advance(seconds(3));
    settle();
    ASSERT_EQ(pill->presentations.size(), 2u);
    EXPECT_EQ(pill->presentations[1].screenshotError,
              (ScreenCaptureErrorMessage{"Screen capture failed. Try again.", std::nullopt}));
}

TEST_F(AskCoordinatorTest, ScreenshotFailuresReachTheOpenPillWithTheirMessage)
{
    // A capture that never answers in time: the pill is up at once, and a
    // request sent meanwhile goes at once without a screenshot; after 3 s
    // the pill shows the failure and the capture is stopped.
    capture->setDelay(seconds(3600), clock);
    coordinator->start(std::nullopt);
    settle();
    ASSERT_EQ(pill->presentations.size(), 1u);
    EXPECT_EQ(pill->presentations[0].mic, PopupMicBehavior::autoRecord);
    ai->enqueuePieces({"Ok."});
    ASSERT_TRUE(pill->send(PopupEvent::customSubmitted("go", PopupInputSource::spoken)));
    settle();
    ASSERT_EQ(ai->completionCount(), 1);
    EXPECT_FALSE(ai->requests()[0].screenshot);
    EXPECT_FALSE(ai->requests()[0].screenshotApp);
    // At 2.9 s nothing is shown yet; the last 0.1 s reaches the 3 s deadline.
    clock->advance(seconds(2.9));
    settle();
    EXPECT_FALSE(pill->presentations[0].screenshotError);
    clock->advance(seconds(0.1));
    settle();
    EXPECT_FALSE(pill->presentations[0].screenshot);
    EXPECT_EQ(pill->presentations[0].screenshotError,
              (ScreenCaptureErrorMessage{"Screen capture failed. Try again.", std::nullopt}));
    EXPECT_TRUE(capture->lastToken().isCancelled()) << "the late capture is stopped, not left running";
    EXPECT_EQ(ai->completionCount(), 1);

    // A refusal (an excluded application), early or late, shows its own
    // sentence, and nothing of the window is sent.
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "late refusal" : "early refusal");
        // A new refusing capture goes into a new coordinator. Pill and AI client are kept, so
        // their records are cleared or counted from `sent`.
        capture = std::make_shared<FakeScreenCapture>();
        capture->setError(ScreenCaptureError::excludedApp());
        if (late)
            capture->setDelay(seconds(1), clock);
        make();
        pill->presentations.clear();
        coordinator->startText(std::nullopt, false);
        settle();
        ASSERT_EQ(pill->presentations.size(), 1u);
        ai->enqueuePieces({"Ok."});
        const int sent = ai->completionCount();
        ASSERT_TRUE(pill->send(PopupEvent::customSubmitted("go", PopupInputSource::typed)));
        // One second lets a late refusal arrive; an early one has already arrived.
        clock->advance(seconds(1));
        settle();
        EXPECT_FALSE(pill->presentations[0].screenshot);
        EXPECT_EQ(pill->presentations[0].screenshotError, ScreenCaptureError::excludedApp().uiMessage());
        ASSERT_EQ(ai->completionCount(), sent + 1);
        EXPECT_FALSE(ai->requests().back().screenshot);
        EXPECT_FALSE(ai->requests().back().screenshotApp);
        EXPECT_FALSE(ai->requests().back().screenshotTitle);
    }
}

TEST_F(AskCoordinatorTest, ALateScreenshotNeverReachesANewerSession)
{
    capture->setDelay(seconds(2), clock);
    coordinator->startText(std::nullopt, false);
    settle();
    // Kept to check that opening a second session cancels the first capture.
    const CancellationToken first = capture->lastToken();
    capture->setDelay(seconds(10), clock);
    coordinator->startText(std::nullopt, false);
    settle();
    EXPECT_TRUE(first.isCancelled());
    // The first capture's 2 s pass, yet nothing is attached and the newer pill has no screenshot.
    clock->advance(seconds(2));
    settle();
    ASSERT_EQ(pill->presentations.size(), 2u);
    EXPECT_FALSE(pill->calls.contains("attach"));
    EXPECT_FALSE(pill->presentations[1].screenshot);
}

TEST_F(AskCoordinatorTest, ASessionReplacedWhileGatheringPresentsNothing)
{
    auto gate = std::make_shared<Gate>();
    // The first capture waits at the gate; the second answers at once.
    bridge->enqueueCapture(text("first"), gate);
    bridge->enqueueCapture(text("second"));
    coordinator->startText(std::nullopt, false);
    settle();
    coordinator->startText(std::nullopt, false);
    settle();
    // Opening the gate after the newer session has presented must not present the older selection.
    gate->open();
    settle();
    ASSERT_EQ(pill->presentations.size(), 1u);
    EXPECT_EQ(pill->presentations[0].selection, "second");
}

TEST_F(AskCoordinatorTest, ARemovedScreenshotIsNotSent)
{
    coordinator->startText(std::nullopt, false);
    settle();
    // Clearing the pill's attachment, as removing the screenshot would, sends the request without
    // the image, application or title.
    pill->attached.reset();
    ai->enqueuePieces({"Ok."});
    pill->send(PopupEvent::customSubmitted("go", PopupInputSource::typed));
    settle();
    ASSERT_EQ(ai->completionCount(), 1);
    EXPECT_FALSE(ai->requests()[0].screenshot);
    EXPECT_FALSE(ai->requests()[0].screenshotApp);
    EXPECT_FALSE(ai->requests()[0].screenshotTitle);
}

TEST_F(AskCoordinatorTest, ASecondRequestStopsTheFirstSilently)
{
    // The first reply stays open after its first piece, so the second request arrives mid-stream.
    ai->enqueue({{"First"}, std::nullopt, true});
    ai->enqueuePieces({"Second."});
    coordinator->startText(std::nullopt, false);
    settle();
    pill->send(PopupEvent::customSubmitted("one", PopupInputSource::typed));
    settle();
    pill->send(PopupEvent::customSubmitted("two", PopupInputSource::typed));
    settle();
    EXPECT_TRUE(ai->wasCancelled(0));
    // The cancelled first request then fails, and that failure shows nothing: no failed call and
    // no error status.
    ai->fail(0, AIClientError::offline());
    settle();
    EXPECT_EQ(pill->calls, (QStringList{"present", "beginStream", "beginStream", "finished", "yield", "dismiss"}));
    EXPECT_EQ(bridge->pasted, QStringList{"Second."});
    // Each request emits working; only the second reaches success.
    EXPECT_EQ(statuses(), (Statuses{working, working, success}));
}

TEST_F(AskCoordinatorTest, WeeklyLimitThenUpgrade)
{
    ai->enqueueFailure(AIClientError::quotaExceeded(std::nullopt, 50, 50));
    coordinator->startText(std::nullopt, false);
    settle();
    pill->send(PopupEvent::customSubmitted("go", PopupInputSource::typed));
    settle();
    // A quota failure shows the limit message and sets the status straight to idle, so no timer
    // follows.
    EXPECT_EQ(pill->calls.last(), "limit: You've reached your weekly limit");
    EXPECT_EQ(statuses(), (Statuses{working, idle}));
    clock->advance(seconds(5));
    settle();
    EXPECT_EQ(statuses(), Statuses{});

    // Upgrade opens the upgrade settings and dismisses the pill, emitting idle once more.
    pill->send(PopupEvent::upgradeRequested());
    settle();
    EXPECT_EQ(settings->calls, QStringList{"upgrade"});
    EXPECT_EQ(pill->calls.last(), "dismiss");
    EXPECT_EQ(statuses(), Statuses{idle});
}

TEST_F(AskCoordinatorTest, AFailureIsShownThenIdleFourSecondsLaterUnlessANewTapCame)
{
    ai->enqueueFailure(AIClientError::network(HttpError{}));
    coordinator->startText(std::nullopt, false);
    settle();
    pill->send(PopupEvent::customSubmitted("go", PopupInputSource::typed));
    settle();
    const QString sentence = QStringLiteral("Network error. Check your connection.");
    EXPECT_EQ(pill->calls.last(), "failed: " + sentence);
    EXPECT_EQ(statuses(), (Statuses{working, RewriteStatus::error(sentence)}));
    // The error status lasts exactly 4 s: nothing at 3.9 s, idle at 4.0 s.
    clock->advance(seconds(3.9));
    settle();
    EXPECT_EQ(statuses(), Statuses{});
    clock->advance(seconds(0.1));
    settle();
    EXPECT_EQ(statuses(), Statuses{idle});

    // A tap within the 4 s cancels the pending idle.
    ai->enqueueFailure(AIClientError::offline());
    pill->send(PopupEvent::customSubmitted("again", PopupInputSource::typed));
    settle();
    // Discards the working and error statuses of the second failure.
    statuses();
    clock->advance(seconds(2));
    // A new session starts 2 s into the 4 s wait; 5 s more pass and no idle is emitted.
    coordinator->startText(std::nullopt, false);
    settle();
    clock->advance(seconds(5));
    settle();
    EXPECT_EQ(statuses(), Statuses{});
}

TEST_F(AskCoordinatorTest, EmptyReplyIsAFailureAndNothingIsPasted)
{
    // An empty reply is shown as a failure, while the session stays open for another try.
    ask("keep me", "rewrite", {});
    EXPECT_TRUE(bridge->pasted.isEmpty());
    EXPECT_FALSE(pill->calls.contains("yield"));
    EXPECT_EQ(pill->calls.last(), "failed: Nothing came back — try again");
    EXPECT_EQ(statuses(), (Statuses{working, RewriteStatus::error("Nothing came back — try again")}));
    EXPECT_TRUE(pill->sessionOpen());

    // An empty applyResult (however it came) is refused the same way.
    pill->send(PopupEvent::applyResult(QString()));
    settle();
    EXPECT_TRUE(bridge->pasted.isEmpty());
    EXPECT_EQ(pill->calls.last(), "applyFailed: Nothing came back — try again");
}

TEST_F(AskCoordinatorTest, ARewriteThatLostASecretIsRefusedAndCanBeRetried)
{
    // The reply leaves out part of the selection that is treated as a secret, so nothing is pasted
    // and the original stays.
    ask("token sk-live-4eC39HqLyjWDarjtT1zdp7dc here", "tidy", {"token here"});
    EXPECT_TRUE(bridge->pasted.isEmpty());
    EXPECT_EQ(pill->calls.last(), "applyFailed: Left your original — the rewrite dropped a secret.");
    EXPECT_EQ(statuses(),
              (Statuses{working, RewriteStatus::error("Left your original — the rewrite dropped a secret.")}));

    // A retry whose reply keeps that part is pasted.
    ai->enqueuePieces({"token sk-live-4eC39HqLyjWDarjtT1zdp7dc, here"});
    pill->send(PopupEvent::customSubmitted("tidy", PopupInputSource::typed));
    settle();
    EXPECT_EQ(bridge->pasted, QStringList{"token sk-live-4eC39HqLyjWDarjtT1zdp7dc, here"});
}

// Nobody read the paste, and the user copied something else meanwhile: that
// copy stays, and the pill says so rather than offering the reply as copied.
TEST_F(AskCoordinatorTest, ACopyMadeWhileThePasteWaitedIsNotTakenForTheReply)
{
    // The queued paste reports that the clipboard was replaced meanwhile.
    bridge->enqueuePaste(FakeTextBridge::Paste(TextBridgeError::pasteSupplanted));
    ask("draft", "tidy", {"Draft."});
    const QString message = RewriteErrorMapping::message(TextBridgeError::pasteSupplanted);
    EXPECT_EQ(pill->calls.last(), "applyFailed: " + message);
    EXPECT_FALSE(pill->calls.contains(QStringLiteral("copied: Draft.")));
    EXPECT_EQ(statuses(), (Statuses{working, RewriteStatus::error(message)}));
}

TEST_F(AskCoordinatorTest, WhereTheReplyGoes)
{
    struct Case
    {
        const char *name;
        FocusAssessment assessment;
        bool trustworthy;
        bool pasteWorks;
        bool movedAway;
        bool pasted;
        quint32 window = 9; // 0: the window is not known
        TextBridgeError pasteError = TextBridgeError::pasteNotConsumed;
    };
    // Columns are: verdict, whether the process is trusted, whether the paste works, whether the
    // place changed after opening, and whether a paste is expected. For example, unknown and
    // untrusted pastes when the window is known (9) but copies when it is 0.
    const Case cases[] = {
        {"editable", FocusAssessment::editable, false, true, false, true},
        {"a button", FocusAssessment::nonInput, true, true, false, false},
        {"unknown, trusted", FocusAssessment::unknown, true, true, false, true},
        {"unknown, untrusted, same window", FocusAssessment::unknown, false, true, false, true},
        {"unknown, untrusted, window not known", FocusAssessment::unknown, false, true, false, false, 0},
        {"none, untrusted, same window", FocusAssessment::none, false, true, false, true},
        {"none, trusted", FocusAssessment::none, true, true, false, true},
        {"paste fails", FocusAssessment::editable, true, false, false, false},
        // Its paste key is a command: none was typed, and the pill says
        // how to put the reply in.
        {"an editor with keys of its own", FocusAssessment::unknown, true, false, false, false, 9,
         TextBridgeError::pasteNotSent},
        {"another field", FocusAssessment::editable, true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bridge = std::make_shared<FakeTextBridge>();
        pill = std::make_shared<FakePopupPresenter>();
        make();
        bridge->assessment = c.assessment;
        bridge->trustworthy = c.trustworthy;
        if (!c.pasteWorks)
            bridge->enqueuePaste(FakeTextBridge::Paste(c.pasteError));
        places->place = RewritePlace{77, c.window, QStringLiteral("a"), false, {}, {}};
        bridge->enqueueCapture(text("x"));
        ai->enqueuePieces({"Reply."});
        coordinator->startText(std::nullopt, false);
        settle();
        if (c.movedAway)
            places->place = RewritePlace{77, c.window, QStringLiteral("b"), false, {}, {}};
        pill->send(PopupEvent::customSubmitted("go", PopupInputSource::typed));
        settle();
        // Where nothing is pasted the reply is copied instead; a pasteNotSent failure adds the
        // hint from copiedForOwnKeys.
        EXPECT_EQ(!bridge->pasted.isEmpty(), c.pasted);
        const QString copied = c.pasteError == TextBridgeError::pasteNotSent
                                   ? "copied: Reply. (" + RewriteHUDCopy::copiedForOwnKeys({}) + ")"
                                   : QStringLiteral("copied: Reply.");
        EXPECT_EQ(pill->calls.contains(copied), !c.pasted);
        // A copied reply stays in the pill until the user closes it.
        EXPECT_EQ(pill->sessionOpen(), !c.pasted);
        // Pasted and copied outcomes both count as success.
        EXPECT_EQ(statuses(), (Statuses{working, success}));
        if (!c.pasted) {
            // Closing the pill after a copied reply emits idle.
            pill->send(PopupEvent::dismissed());
            settle();
            EXPECT_EQ(statuses(), Statuses{idle});
        }
        // A button or a changed place never reaches the trust query or the paste, while an unknown
        // verdict queries trust exactly once.
        if (c.assessment == FocusAssessment::nonInput || c.movedAway) {
            EXPECT_TRUE(bridge->trustQueries.empty());
        }
        if (c.assessment == FocusAssessment::unknown) {
            EXPECT_EQ(bridge->trustQueries, std::vector<std::optional<qint32>>{4242});
        }
        if (c.movedAway || c.assessment == FocusAssessment::nonInput) {
            EXPECT_TRUE(bridge->pasteTargets.empty());
        }
        // Lets the success timer run out and drains the statuses, so the next case starts clean.
        clock->advance(seconds(1));
        settle();
        statuses();
    }
}

TEST_F(AskCoordinatorTest, ASupersededAskIsSilentWhereverItWaits)
{
    // Mid-stream.
    ai->enqueue({{"Half"}, std::nullopt, true});
    coordinator->startText(std::nullopt, false);
    settle();
    pill->send(PopupEvent::customSubmitted("one", PopupInputSource::typed));
    settle();
    statuses();
    // A new session opens while the first reply still streams. The rest of that stream is ignored,
    // with no second beginStream and no status.
    coordinator->startText(std::nullopt, false);
    settle();
    ai->push(0, " more");
    ai->finish(0);
    settle();
    EXPECT_EQ(pill->calls, (QStringList{"present", "beginStream", "present"}));
    EXPECT_EQ(statuses(), Statuses{});

    // While the paste waits for the target: nothing is copied, nothing reported.
    pill->calls.clear();
    auto pasteGate = std::make_shared<Gate>();
    // This paste fails after its gate opens, which would copy the reply, but the new session
    // started first keeps it silent.
    bridge->enqueuePaste(FakeTextBridge::Paste(TextBridgeError::pasteNotConsumed), pasteGate);
    ai->enqueuePieces({"Done."});
    pill->send(PopupEvent::customSubmitted("two", PopupInputSource::typed));
    settle();
    EXPECT_EQ(statuses(), Statuses{working});
    coordinator->startText(std::nullopt, false);
    settle();
    pasteGate->open();
    settle();
    clock->advance(seconds(5));
    settle();
    EXPECT_FALSE(pill->calls.contains("copied: Done."));
    EXPECT_EQ(statuses(), Statuses{});
}

TEST_F(AskCoordinatorTest, AHeldReplyComesBackLater)
{
    // A held reply waits for the pill's applyResult, and until then the status stays working.
    pill->applyOnFinish = false;
    ask(nullptr, "hello", {"Hi there."});
    EXPECT_TRUE(bridge->pasted.isEmpty());
    EXPECT_EQ(statuses(), Statuses{working});
    pill->send(PopupEvent::applyResult("Hi there."));
    settle();
    EXPECT_EQ(bridge->pasted, QStringList{"Hi there."});
}

TEST_F(AskCoordinatorTest, PushToTalk)
{
    // Refused by the focus gate: the guidance shows; the release closes it.
    bridge->assessment = FocusAssessment::nonInput;
    // Refused by the focus check, the pill shows guidance with the mic off.
    coordinator->beginPushToTalk(QPointF(1, 2));
    settle();
    ASSERT_EQ(pill->presentations.size(), 1u);
    EXPECT_EQ(pill->presentations[0].mic, PopupMicBehavior::off);
    EXPECT_EQ(pill->calls.last(), "guidance: Click into a text field, then hold to talk.");
    coordinator->endPushToTalk();
    settle();
    EXPECT_EQ(pill->calls.last(), "dismiss");
    EXPECT_EQ(statuses(), Statuses{idle});
    // A second release with no session goes straight to the pill, with no settle needed.
    coordinator->endPushToTalk();
    EXPECT_EQ(pill->calls.last(), "endPushToTalk");

    // Accepted: a recording session.
    bridge->assessment = FocusAssessment::editable;
    coordinator->beginPushToTalk(std::nullopt);
    settle();
    ASSERT_EQ(pill->presentations.size(), 2u);
    EXPECT_EQ(pill->presentations[1].mic, PopupMicBehavior::pushToTalk);
    // Cancelling dismisses the pill without emitting any status.
    coordinator->cancelPushToTalk();
    settle();
    EXPECT_EQ(pill->calls.last(), "dismiss");
    EXPECT_EQ(statuses(), Statuses{});
}

} // namespace
