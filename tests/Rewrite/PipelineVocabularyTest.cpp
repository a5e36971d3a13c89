#include "Fence.h"
#include "Foundation/TestClock.h"
#include "NoopRewriteHUD.h"
#include "NoopSettingsOpener.h"
#include "Rewrite/PopupAction.h"
#include "Rewrite/PopupEvent.h"
#include "Rewrite/PopupPresenting.h"
#include "Rewrite/RewriteHUDPresenting.h"
#include "TestSupport.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

using namespace solvane;

// Two events are equal only when they are the same case with an equal payload. Text and input
// source both count, and different cases with the same text still differ.
TEST(PopupEventTest, EqualityComparesOnlyTheCasePayload)
{
    EXPECT_EQ(PopupEvent::customSubmitted("hi", PopupInputSource::typed),
              PopupEvent::customSubmitted("hi", PopupInputSource::typed));
    EXPECT_NE(PopupEvent::customSubmitted("hi", PopupInputSource::typed),
              PopupEvent::customSubmitted("hi", PopupInputSource::spoken));
    EXPECT_NE(PopupEvent::customSubmitted("hi", PopupInputSource::typed),
              PopupEvent::customSubmitted("ho", PopupInputSource::typed));
    EXPECT_EQ(PopupEvent::pillTapped(PopupAction::expand), PopupEvent::pillTapped(PopupAction::expand));
    EXPECT_NE(PopupEvent::pillTapped(PopupAction::expand), PopupEvent::pillTapped(PopupAction::shorten));
    EXPECT_NE(PopupEvent::applyResult("x"), PopupEvent::customSubmitted("x", PopupInputSource::typed));
    EXPECT_EQ(PopupEvent::dismissed(), PopupEvent::dismissed());
}

// Parsing is exact: a different case, surrounding spaces, unknown words and the empty string all
// give no action.
TEST(PopupActionTest, RawValuesRoundTripAndNothingElseParses)
{
    for (PopupAction action : PopupActions::allCases)
        EXPECT_EQ(PopupActions::fromRawValue(PopupActions::rawValue(action)), action);
    for (const char *raw : {"Improve", "", " improve", "rewrite"})
        EXPECT_FALSE(PopupActions::fromRawValue(QString::fromUtf8(raw))) << raw;
    EXPECT_EQ(PopupActions::displayName(PopupAction::improve), "Improve writing");
    EXPECT_EQ(PopupActions::instruction(PopupAction::shorten), "Shorten the selected text while preserving its meaning.");
}

namespace {

// A display that supplies only the mandatory operations.
class MinimalHUD : public RewriteHUDPresenting
{
public:
    // showLimit and untilBack are left to the base class, whose defaults the first HUD test
    // checks.
    void showWorking(std::optional<QPointF>) override {}
    void showDone() override {}
    void showGuard(const QString &message) override { guards << message; }
    void showCopied(const QString &) override {}
    void hide() override {}
    // Every message that reaches showGuard, including one the base class's showLimit forwards.
    QStringList guards;
};

class FakeActivation : public ApplicationActivating
{
public:
    // Always succeeds and records the pid, so tests can see each activation attempt.
    bool activate(qint32 pid) override
    {
        activated << pid;
        return true;
    }
    // Reports active once more than activeAfterChecks calls have been made. With 3, the first
    // three calls are false and the fourth is true; with 0, the first call is already true.
    bool isActive(qint32) const override
    {
        ++checks;
        return checks > activeAfterChecks;
    }
    QList<qint32> activated;
    int activeAfterChecks = 0;
    // Mutable because isActive is const yet counts its calls; tests reset it between traces.
    mutable int checks = 0;
};

// The inherited constructor lets the stub be built with no arguments, or with an activation and a
// clock for the reactivation tests.
class StubPopup : public PopupPresenting
{
public:
    using PopupPresenting::PopupPresenting;
    std::optional<TargetApplication> target;
    std::optional<TargetApplication> targetApp() const override { return target; }
    AsyncStream<PopupEvent> present(const QString &, PopupMode, std::optional<Screenshot>,
                                    std::optional<ScreenCaptureErrorMessage>, std::optional<ScreenAnchor>,
                                    PopupMicBehavior) override
    {
        // An empty stream; no test here reads popup events.
        return {};
    }
    void dismiss() override {}
    void beginStream(std::optional<PopupAction>) override {}
    void appendDelta(const QString &) override {}
    void streamFinished() override {}
    void streamFailed(const QString &message) override { failures << message; }
    void applyFailed(const QString &) override {}
    std::optional<Screenshot> currentScreenshot() const override { return std::nullopt; }
    QStringList failures;
};

// Sets done only after the task finishes, so a test can check it while the task is still suspended
// on the clock. done must outlive the task.
QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, bool &done)
{
    co_await std::move(task);
    done = true;
}

} // namespace

// showLimit falls back to showGuard with the same message. untilBack returns true for a default
// token and false for a cancelled one, without waiting.
TEST(RewriteHUDPresentingTest, DefaultsFallBackToGuardAndNeverWait)
{
    MinimalHUD hud;
    hud.showLimit("You've reached your weekly limit");
    EXPECT_TRUE(test::await(hud.untilBack({})));
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_FALSE(test::await(hud.untilBack(cancelled.token())));
    EXPECT_EQ(hud.guards, QStringList({"You've reached your weekly limit"}));

}

// The stand-ins for a missing display and settings window: nothing appears,
// and waiting for the user to come back ends at once, even while the display
// would show a note.
TEST(NoopStandInsTest, ShowNothingAndNeverWait)
{
    // Snapshot of the top-level widgets. After the calls and a fence, the list must be unchanged
    // and no widget visible.
    const QWidgetList before = QApplication::topLevelWidgets();
    NoopRewriteHUD noop;
    noop.showWorking(QPointF(1, 2));
    noop.showGuard("x");
    noop.showLimit("You've reached your weekly limit");
    noop.showCopied("y");
    auto back = noop.untilBack({});
    // isReady before awaiting shows that the task finished without ever suspending.
    EXPECT_TRUE(back.isReady()) << "returns at once";
    EXPECT_TRUE(test::await(std::move(back)));
    noop.showDone();
    noop.hide();

    NoopSettingsOpener opener;
    opener.openUpgrade();
    opener.openProviderModelWithBanner("banner");
    test::fence();
    EXPECT_EQ(QApplication::topLevelWidgets(), before);
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << qPrintable(widget->metaObject()->className());
}

// Without an override, streamHitLimit reports through streamFailed with the same message.
TEST(PopupPresentingTest, HitLimitDefaultsToFailure)
{
    StubPopup popup;
    popup.streamHitLimit("limit");
    EXPECT_EQ(popup.failures, QStringList({"limit"}));
}

// With no target, reactivation activates nothing and targetAppPid is empty.
TEST(PopupPresentingTest, ReactivateWithoutTargetDoesNothing)
{
    auto activation = std::make_shared<FakeActivation>();
    auto clock = std::make_shared<TestClock>();
    StubPopup popup(activation, clock);
    test::await(popup.reactivateTargetApp());
    EXPECT_TRUE(activation->activated.isEmpty());
    EXPECT_FALSE(popup.targetAppPid());
}

TEST(PopupPresentingTest, ReactivateReturnsAsSoonAsTheTargetIsActive)
{
    auto activation = std::make_shared<FakeActivation>();
    auto clock = std::make_shared<TestClock>();
    StubPopup popup(activation, clock);
    // Both counters start at 0, so the first isActive call already returns true.
    popup.target = TargetApplication{4242, "Editor", "editor"};

    // Already active: one activation, no sleep.
    test::await(popup.reactivateTargetApp());
    EXPECT_EQ(activation->activated, QList<qint32>({4242}));
    EXPECT_EQ(clock->pendingSleeps(), 0);

    // Active after three checks: returns after three 20 ms sleeps.
    activation->checks = 0;
    activation->activeAfterChecks = 3;
    bool done = false;
    auto task = flagWhenDone(popup.reactivateTargetApp(), done);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(done);
        clock->advance(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(done);
}

// activeAfterChecks is 1000, so the target never becomes active and only the limit ends the wait.
// After 480 ms, which is 24 sleeps, the task is still running; 20 ms more ends it, with exactly 25
// isActive calls made.
TEST(PopupPresentingTest, ReactivateGivesUpAfterTwentyFiveSleeps)
{
    auto activation = std::make_shared<FakeActivation>();
    activation->activeAfterChecks = 1000;
    auto clock = std::make_shared<TestClock>();
    StubPopup popup(activation, clock);
    popup.target = TargetApplication{7, {}, {}};
    bool done = false;
    auto task = flagWhenDone(popup.yieldKeyFocusToTarget(), done);
    clock->advance(std::chrono::milliseconds(24 * 20));
    EXPECT_FALSE(done);
    clock->advance(std::chrono::milliseconds(20));
    EXPECT_TRUE(done);
    EXPECT_EQ(activation->checks, 25);
}
