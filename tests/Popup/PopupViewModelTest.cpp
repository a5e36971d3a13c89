// The pill's state and its dictation, with scripted dictators in virtual time.
#include "AudioInput/FakeDictator.h"
#include "Fence.h"
#include "Foundation/TestClock.h"
#include "Popup/PopupViewModel.h"
#include "RequestLimits.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

// Runs queued work until nothing moves any more (virtual time stands still).
void settle()
{
    // Runs pending work only; the virtual clock is not moved.
    test::fence();
}

class PopupViewModelTest : public ::testing::Test
{
protected:
    // Every test starts with "selected" presented in rewrite mode.
    void SetUp() override { present("selected"); }

    // What the controller does around every presentation (its clean-up
    // before it drops the factory).
    void present(const QString &selection)
    {
        model.present(selection, PopupMode::rewrite);
        // The factory is set again after each present. holdStarts and startFailure are read when a
        // dictator is made, so changing them affects only dictators made later.
        model.dictatorFactory = [this] {
            auto dictator = std::make_shared<FakeDictator>();
            if (holdStarts)
                dictator->holdStart();
            if (startFailure)
                dictator->setStartFailure(*startFailure);
            // Every dictator made is kept in creation order. The vector is never cleared, so it
            // grows across the passes of a test.
            dictators.push_back(dictator);
            return dictator;
        };
        model.onAutoSubmit = [this](const QString &text) { submitted << text; };
        model.onEmptyRelease = [this] { ++releases; };
    }

    // Needs at least one dictator to have been made already.
    FakeDictator &last() { return *dictators.back(); }

    void advance(double s)
    {
        clock->advance(seconds(s));
        settle();
    }

    // A written session whose user pressed "Speak instead" after typing.
    void speakInsteadAfterTyping(const QString &typed)
    {
        present("selected");
        model.setInput(typed);
        // Types first and then starts dictation, so the typed text becomes the prefix that
        // transcripts are joined to.
        model.startLatchedDictation();
        settle();
    }

    // A session opened for a spoken request.
    void spokenSession()
    {
        present("selected");
        // voiceOnly together with push-to-talk is what makes a session spoken: an empty result or
        // a discard then releases the session.
        model.voiceOnly = true;
        model.setPushToTalk(true);
        model.toggleDictation();
        settle();
    }

    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    // clock is declared before model, so it is built first and the model receives a live pointer.
    PopupViewModel model{clock};
    std::vector<std::shared_ptr<FakeDictator>> dictators;
    bool holdStarts = false;
    std::optional<DictationError> startFailure;
    QStringList submitted;
    int releases = 0;
};

TEST(PopupViewModelFormulaTest, AppendTranscript)
{
    struct Case
    {
        const char *prefix;
        const char *transcript;
        const char *joined;
    };
    // A missing space is added after a prefix unless it already ends in a space. A trailing
    // newline still gets " thanks". A whitespace-only prefix is dropped. An empty transcript
    // leaves the prefix as it is, trailing whitespace included.
    const std::vector<Case> cases{
        {"Dear Ann,", "thanks", "Dear Ann, thanks"},
        {"Dear Ann, ", "thanks", "Dear Ann, thanks"},
        {"Dear Ann,\n", "thanks", "Dear Ann,\n thanks"},
        {" \n \t", "thanks", "thanks"},
        {"", "thanks", "thanks"},
        {"Dear Ann,  \n", "", "Dear Ann,  \n"},
        {"", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PopupViewModel::appendTranscript(c.prefix, c.transcript), QString::fromUtf8(c.joined))
            << '"' << c.prefix << "\" + \"" << c.transcript << '"';
}

TEST(PopupViewModelFormulaTest, LevelRisesQuicklyAndFallsSlowly)
{
    // Rising from 0 towards 0.5 lands at 0.35, which is 70% of the way. Falling uses 0.2 × new +
    // 0.8 × old, so 0.1 after 0.35 gives 0.02 + 0.28 = 0.30.
    float level = PopupViewModel::smoothedLevel(0, 0.5f);
    EXPECT_FLOAT_EQ(level, 0.35f);
    level = PopupViewModel::smoothedLevel(level, 0.1f);
    EXPECT_FLOAT_EQ(level, 0.2f * 0.1f + 0.8f * 0.35f);
    // An equal value counts as falling.
    EXPECT_FLOAT_EQ(PopupViewModel::smoothedLevel(0.3f, 0.3f), 0.2f * 0.3f + 0.8f * 0.3f);
}

TEST_F(PopupViewModelTest, PresentAndStreamOperations)
{
    model.present("the selection", PopupMode::reply);
    EXPECT_EQ(model.selection(), "the selection");
    EXPECT_EQ(model.mode(), PopupMode::reply);
    model.setInput("typed");
    model.beginStream(PopupAction::shorten);
    EXPECT_EQ(model.phase(), PopupPhase::working());
    EXPECT_EQ(model.activePill(), PopupAction::shorten);
    model.appendDelta("Hel");
    model.appendDelta("lo");
    EXPECT_EQ(model.streamedResult(), "Hello");
    model.streamFinished();
    EXPECT_EQ(model.phase(), PopupPhase::ready());
    model.applyFailed("Couldn't paste");
    EXPECT_EQ(model.applyError(), "Couldn't paste");
    model.streamHitLimit("You've reached your weekly limit");
    EXPECT_EQ(model.phase(), PopupPhase::limit("You've reached your weekly limit"));
    model.streamFailed("Check your connection.");
    EXPECT_EQ(model.phase(), PopupPhase::error("Check your connection."));

    // A new presentation clears input, result, phase, active pill and apply error. reset then also
    // clears the selection and puts the mode back to rewrite.
    model.present("next", PopupMode::rewrite);
    EXPECT_EQ(model.input(), "");
    EXPECT_EQ(model.streamedResult(), "");
    EXPECT_EQ(model.phase(), PopupPhase::idle());
    EXPECT_EQ(model.activePill(), std::nullopt);
    EXPECT_EQ(model.applyError(), std::nullopt);
    model.reset();
    EXPECT_EQ(model.selection(), "");
    EXPECT_EQ(model.mode(), PopupMode::rewrite);
}

TEST_F(PopupViewModelTest, TypedTextStaysInFrontAndDiscardPutsItBack)
{
    speakInsteadAfterTyping("Dear Ann,");
    ASSERT_EQ(model.dictationPhase(), DictationPhase::recording);
    last().send(DictationEvent::partial("thanks for"));
    settle();
    EXPECT_EQ(model.input(), "Dear Ann, thanks for");
    // Each partial replaces the earlier dictated words after the typed prefix rather than adding
    // to them.
    last().send(DictationEvent::partial("thanks for the notes"));
    settle();
    EXPECT_EQ(model.input(), "Dear Ann, thanks for the notes");

    model.cancelRecording();
    // Discarding puts back exactly what was typed before dictation began.
    EXPECT_EQ(model.input(), "Dear Ann,");
    EXPECT_EQ(model.dictationPhase(), DictationPhase::idle);
    EXPECT_FALSE(model.pushToTalk()); // a written session stays open
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(model.dictator, nullptr);
    EXPECT_EQ(dictators.back()->state(), FakeDictator::State::ended);

    // In a spoken session discarding ends the session.
    spokenSession();
    model.cancelRecording();
    EXPECT_EQ(releases, 1);
}

TEST_F(PopupViewModelTest, AFinishedTranscriptIsSubmittedAsASpokenRequest)
{
    speakInsteadAfterTyping("Dear Ann,");
    last().setEventsOnStop({DictationEvent::levelOf(0.3f), DictationEvent::final("thanks")});
    model.endPushToTalk(); // "Send"
    // endPushToTalk moves to stopping at once. The transcript only lands after queued work runs.
    EXPECT_EQ(model.dictationPhase(), DictationPhase::stopping);
    settle();
    EXPECT_EQ(submitted, QStringList{"Dear Ann, thanks"});
    EXPECT_EQ(model.input(), "Dear Ann, thanks");
    EXPECT_EQ(model.phase(), PopupPhase::working());
    EXPECT_EQ(model.dictationPhase(), DictationPhase::idle);
    // When the result is submitted, the level falls back to 0.
    EXPECT_EQ(model.micLevel(), 0.f);

    // Without push-to-talk a transcript only fills the field.
    present("s");
    model.toggleDictation();
    settle();
    last().setEventsOnStop({DictationEvent::final("just text")});
    model.toggleDictation();
    settle();
    EXPECT_EQ(model.input(), "just text");
    EXPECT_EQ(submitted.size(), 1);
}

TEST_F(PopupViewModelTest, LevelsAreSmoothedAndTheFloorCountsAsAudible)
{
    speakInsteadAfterTyping("");
    last().send(DictationEvent::levelOf(0.5f));
    settle();
    EXPECT_FLOAT_EQ(model.micLevel(), 0.35f);
    last().send(DictationEvent::levelOf(0.1f));
    settle();
    // 0.5 gives 0.35. Then 0.1 is a fall: 0.2 × 0.1 + 0.8 × 0.35 = 0.3.
    EXPECT_FLOAT_EQ(model.micLevel(), 0.3f);
}

TEST_F(PopupViewModelTest, MicHintShowsAfterThreeSilentSeconds)
{
    struct Case
    {
        const char *name;
        float level;      // sent during the first 3 s (0: none)
        bool hint;
    };
    for (const Case &c : std::vector<Case>{{"nothing heard", 0, true},
                                           {"just below the floor", 0.0479f, true},
                                           {"exactly the floor", 0.048f, false}}) {
        SCOPED_TRACE(c.name);
        speakInsteadAfterTyping("");
        if (c.level > 0) {
            last().send(DictationEvent::levelOf(c.level));
            settle();
        }
        advance(2.9);
        EXPECT_FALSE(model.showMicHint());
        // 2.9 + 0.2 = 3.1 s, just past the three-second mark.
        advance(0.2);
        EXPECT_EQ(model.showMicHint(), c.hint);
        // Cleaned up between cases so the next one starts a fresh recording.
        model.cleanupDictation();
    }

    // Once shown, an audible level hides it for the rest of the recording.
    speakInsteadAfterTyping("");
    advance(3.1);
    ASSERT_TRUE(model.showMicHint());
    last().send(DictationEvent::levelOf(0.2f));
    settle();
    EXPECT_FALSE(model.showMicHint());
    // A later silent level and 10 more seconds do not bring the hint back.
    last().send(DictationEvent::levelOf(0.0f));
    advance(10);
    EXPECT_FALSE(model.showMicHint());
    model.cleanupDictation();

    // Stopping before 3 s never shows it.
    speakInsteadAfterTyping("");
    advance(1);
    last().setEventsOnStop({DictationEvent::final("hi")});
    model.endPushToTalk();
    settle();
    advance(5);
    EXPECT_FALSE(model.showMicHint());
}

TEST_F(PopupViewModelTest, ASilentSpokenRequestLetsTheSessionGoAfterThreeSeconds)
{
    spokenSession();
    // A whitespace-only final transcript counts as nothing heard.
    last().setEventsOnStop({DictationEvent::final("   \n ")});
    model.endPushToTalk();
    settle();
    EXPECT_EQ(model.phase(), PopupPhase::guidance("Didn't hear anything.", "mic.slash"));
    EXPECT_TRUE(submitted.isEmpty());
    // The release comes between 2.9 and 3.1 s after the guidance appears.
    advance(2.9);
    EXPECT_EQ(releases, 0);
    advance(0.2);
    EXPECT_EQ(releases, 1);

    // A new presentation within the 3 s (it cleans up first) cancels the release.
    spokenSession();
    last().setEventsOnStop({DictationEvent::failed(DictationError::noSpeech())});
    model.endPushToTalk();
    settle();
    EXPECT_TRUE(model.hasPendingSilentDismiss());
    advance(1);
    model.cleanupDictation();
    model.present("again", PopupMode::rewrite);
    advance(5);
    // Still 1, from the first half; the cancelled release never fires.
    EXPECT_EQ(releases, 1);
}

TEST_F(PopupViewModelTest, NoSpeechInAWrittenRequestKeepsTheSessionOpen)
{
    speakInsteadAfterTyping("typed");
    last().end(DictationEvent::failed(DictationError::noSpeech()));
    settle();
    EXPECT_EQ(model.dictationError(), DictationError::noSpeech().uiMessage());
    EXPECT_EQ(model.dictationError()->text, "Didn't catch anything. Try again.");
    EXPECT_FALSE(model.pushToTalk());
    EXPECT_EQ(model.phase(), PopupPhase::idle());
    EXPECT_EQ(model.input(), "typed");
    // In a written session nothing releases the session, even after 5 s.
    advance(5);
    EXPECT_EQ(releases, 0);

    // An empty final transcript there is the same.
    speakInsteadAfterTyping("typed");
    last().setEventsOnStop({DictationEvent::final("")});
    model.endPushToTalk();
    settle();
    EXPECT_EQ(model.dictationError(), DictationError::noSpeech().uiMessage());
    EXPECT_TRUE(submitted.isEmpty());
}

TEST_F(PopupViewModelTest, TheWeeklyQuotaTurnsThePillIntoTheLimitState)
{
    for (bool spoken : {false, true}) {
        SCOPED_TRACE(spoken);
        if (spoken)
            spokenSession();
        else
            speakInsteadAfterTyping("x");
        last().end(DictationEvent::failed(DictationError::quotaExceeded()));
        settle();
        // The quota turns into the limit phase instead of a dictation error, in both kinds of
        // session.
        EXPECT_EQ(model.phase(), PopupPhase::limit("You've reached your weekly limit"));
        EXPECT_EQ(model.dictationError(), std::nullopt);
        model.cleanupDictation();
    }
}

TEST_F(PopupViewModelTest, OtherFailuresAreShownInThePill)
{
    speakInsteadAfterTyping("");
    last().end(DictationEvent::failed(DictationError::transcriptionOffline()));
    settle();
    // Any other failure ends dictation and shows that failure's own sentence.
    EXPECT_EQ(model.dictationError()->text, "You're offline — Solvane needs a connection.");
    EXPECT_EQ(model.dictationPhase(), DictationPhase::idle);

    // A start that fails shows its sentence and leaves dictation ready to try again.
    present("s");
    // Set after present, so only the next dictator made fails to start.
    startFailure = DictationError::micDenied();
    model.startLatchedDictation();
    settle();
    EXPECT_EQ(model.dictationPhase(), DictationPhase::idle);
    EXPECT_EQ(model.dictationError(), DictationError::micDenied().uiMessage());
    // Starting again clears the message.
    startFailure.reset();
    model.toggleDictation();
    // Checked before any settle: starting clears the message at once.
    EXPECT_EQ(model.dictationError(), std::nullopt);
}

TEST_F(PopupViewModelTest, SendWhileStartingStopsOnceRecordingOnlyInPushToTalk)
{
    for (bool pushToTalk : {true, false}) {
        SCOPED_TRACE(pushToTalk);
        holdStarts = true;
        present("s");
        model.setPushToTalk(pushToTalk);
        model.toggleDictation();
        settle();
        ASSERT_EQ(model.dictationPhase(), DictationPhase::starting);
        model.endPushToTalk();
        model.toggleDictation(); // nothing while starting
        // dictators keeps the first pass's dictator, so the second pass's single new one makes
        // two. Toggling while starting made no dictator in either pass.
        EXPECT_EQ(dictators.size(), pushToTalk ? 1u : 2u);
        EXPECT_EQ(last().stopCalls(), 0);
        last().releaseStart();
        settle();
        // In push-to-talk, the Send given while starting becomes one stop as soon as the start
        // completes. Without it, no stop is made.
        EXPECT_EQ(last().stopCalls(), pushToTalk ? 1 : 0);
        model.cleanupDictation();
    }
}

TEST_F(PopupViewModelTest, ToggleDoesNothingWhileStartingOrStopping)
{
    holdStarts = true;
    speakInsteadAfterTyping("");
    model.toggleDictation();
    EXPECT_EQ(dictators.size(), 1u);
    EXPECT_EQ(model.dictationPhase(), DictationPhase::starting);
    last().releaseStart();
    settle();
    // Only a level arrives on stop, so the dictation stays in stopping.
    last().setEventsOnStop({DictationEvent::levelOf(0.1f)}); // no terminal event yet
    model.toggleDictation();
    ASSERT_EQ(model.dictationPhase(), DictationPhase::stopping);
    model.toggleDictation();
    EXPECT_EQ(model.dictationPhase(), DictationPhase::stopping);
    EXPECT_EQ(dictators.size(), 1u);
    EXPECT_EQ(last().stopCalls(), 1);
}

TEST_F(PopupViewModelTest, SubmitWhileStoppingChangesNothingAndTheTranscriptStillLands)
{
    present("s");
    model.setInput("typed");
    model.toggleDictation();
    settle();
    last().setEventsOnStop({}); // the terminal event comes later
    model.toggleDictation();
    ASSERT_EQ(model.dictationPhase(), DictationPhase::stopping);
    model.stopDictationForSubmit();
    // While stopping, submitting leaves the phase alone, and the later final still joins "typed"
    // and "and spoken".
    EXPECT_EQ(model.dictationPhase(), DictationPhase::stopping);
    last().end(DictationEvent::final("and spoken"));
    settle();
    EXPECT_EQ(model.input(), "typed and spoken");

    // While recording it ends dictation at once and ignores a late transcript.
    model.toggleDictation();
    settle();
    // Keeps the recording dictator alive after the model lets go of it, so a late transcript could
    // still arrive; it is then ignored.
    auto recording = dictators.back();
    model.stopDictationForSubmit();
    EXPECT_EQ(model.dictationPhase(), DictationPhase::idle);
    settle();
    EXPECT_EQ(model.input(), "typed and spoken");
}

TEST_F(PopupViewModelTest, SilenceEndedTranscriptSubmitsOnlyWhenAsked)
{
    present("s");
    model.toggleDictation();
    settle();
    // A silence-ended transcript fills the field. It is submitted only when autoSubmitOnSilence is
    // set.
    last().end(DictationEvent::silenceStopped("spoken words"));
    settle();
    EXPECT_EQ(model.input(), "spoken words");
    EXPECT_TRUE(submitted.isEmpty());

    present("s");
    model.autoSubmitOnSilence = true;
    model.toggleDictation();
    settle();
    last().end(DictationEvent::silenceStopped("spoken words"));
    settle();
    EXPECT_EQ(submitted, QStringList{"spoken words"});
    EXPECT_EQ(model.phase(), PopupPhase::working());
}

TEST_F(PopupViewModelTest, NoDictatorMeansNothingHappens)
{
    // Without a factory no dictator is made and the phase stays idle.
    model.dictatorFactory = nullptr;
    model.toggleDictation();
    EXPECT_EQ(model.dictationPhase(), DictationPhase::idle);
    EXPECT_EQ(model.dictator, nullptr);
}

TEST_F(PopupViewModelTest, AStreamThatEndsWithoutAnOutcomeLeavesDictationIdle)
{
    present("s");
    model.toggleDictation();
    settle();
    dictators.back().reset(); // dropping the dictator finishes its stream
    model.dictator.reset();
    settle();
    // The task held its own reference, so the stream only ends when that goes.
    EXPECT_EQ(model.dictationPhase(), DictationPhase::recording);
}

// A dictator that, like the desktop's of old, ignores a stop while it is
// still starting and then goes on to record.
class IgnoresStopWhileStarting final : public SpeechDictating
{
public:
    // The inner fake holds its start, so start() stays suspended until releaseStart. stop() is
    // dropped while the starting flag is set.
    IgnoresStopWhileStarting() { inner.holdStart(); }
    QCoro::Task<DictationStartResult> start(CancellationToken) override
    {
        starting = true;
        DictationStartResult result = co_await inner.start({});
        starting = false;
        co_return result;
    }
    void stop() override
    {
        if (starting)
            return;
        inner.stop();
    }
    AsyncStream<DictationEvent> &events() override { return inner.events(); }

    FakeDictator inner;
    bool starting = false;
};

TEST_F(PopupViewModelTest, ADictatorStillStartingIsStoppedOnceItStarts)
{
    auto deaf = std::make_shared<IgnoresStopWhileStarting>();
    present("s");
    // The factory returns the same shared dictator every time.
    model.dictatorFactory = [deaf] { return deaf; };
    model.voiceOnly = true;
    model.setPushToTalk(true);
    model.toggleDictation();
    settle();
    ASSERT_EQ(model.dictationPhase(), DictationPhase::starting);
    model.cancelRecording(); // Escape while starting: the model lets go of it
    EXPECT_EQ(model.dictator, nullptr);
    deaf->inner.releaseStart();
    settle();
    // It reached recording, and the dictation's own task stopped it.
    EXPECT_NE(deaf->inner.state(), FakeDictator::State::recording);
    // Exactly one stop reached the inner fake, after its start completed.
    EXPECT_EQ(deaf->inner.stopCalls(), 1);
    EXPECT_EQ(model.dictationPhase(), DictationPhase::idle);
}

} // namespace

// A dictation left running stops by itself at its ceiling, in a written and
// in a spoken session: the microphone closes and the words wait in the
// field, nothing sent. One that ended earlier, or a later one, is not cut
// short by an earlier dictation's ceiling.
TEST_F(PopupViewModelTest, ADictationLeftRunningStopsAtItsCeilingAndSendsNothing)
{
    // What it records by then is transcribed: the ceiling leaves the
    // microphone's start and its last buffers room under the most audio the
    // backend takes in one upload.
    constexpr double startAndLastBuffers = 5;
    // The ceiling plus 5 s must fit within kMaxAudioSeconds.
    EXPECT_LE(toSeconds(model.maxDictation) + startAndLastBuffers, backend::limits::kMaxAudioSeconds);

    for (const bool spoken : {false, true}) {
        SCOPED_TRACE(spoken ? "spoken" : "written");
        spoken ? spokenSession() : speakInsteadAfterTyping("note:");
        last().setEventsOnStop({DictationEvent::final("words said")});
        // One second short of the ceiling it is still recording; the next second reaches the
        // ceiling exactly.
        advance(toSeconds(model.maxDictation) - 1);
        EXPECT_EQ(last().state(), FakeDictator::State::recording);
        advance(1);
        EXPECT_EQ(last().stopCalls(), 1);
        EXPECT_EQ(last().state(), FakeDictator::State::ended);
        EXPECT_EQ(model.dictationPhase(), DictationPhase::idle);
        // In the written pass "note:" and "words said" join with one space.
        EXPECT_EQ(model.input(), spoken ? "words said" : "note: words said");
        EXPECT_TRUE(submitted.isEmpty());
        EXPECT_EQ(releases, 0);
        EXPECT_EQ(model.phase(), PopupPhase::idle());
        model.cleanupDictation();
    }

    // Sent early, then dictated again: the first one's ceiling stops nothing.
    speakInsteadAfterTyping("");
    last().setEventsOnStop({DictationEvent::final("first")});
    // 100 s pass before Send. The second dictation starts at 100 s.
    advance(100);
    model.endPushToTalk();
    settle();
    ASSERT_EQ(submitted, QStringList{"first"});
    // Submitting set the phase to working, so it is put back to idle before dictating again.
    model.setPhase(PopupPhase::idle());
    model.startLatchedDictation();
    settle();
    // Two from the loop, the one sent early and this one.
    ASSERT_EQ(dictators.size(), 4u);
    // This wait ends 50 s after the first dictation's ceiling but 50 s before this one's, so only
    // the first one's timer could stop it here.
    advance(toSeconds(model.maxDictation) - 50);
    EXPECT_EQ(last().state(), FakeDictator::State::recording);
    EXPECT_EQ(last().stopCalls(), 0);
}
