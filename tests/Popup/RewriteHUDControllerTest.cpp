// The rewrite status display in virtual time, with a fake clipboard,
// workspace and window manager: what each show puts up and for how long,
// where, which clicks it takes, and when the user counts as back.
#include "DesignSystem/ShapeButton.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Waker.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Workspace/FakeWorkspace.h"
#include "Popup/FloatingPanel.h"
#include "Popup/LimitPill.h"
#include "Popup/MessageCapsule.h"
#include "Popup/RewriteHUDController.h"
#include "Popup/RewriteHUDView.h"
#include "Popup/StatusCapsule.h"
#include "LiveDesktopEffects.h"
#include "PopupTestSupport.h"
#include "Preferences/PolicyNotifications.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

using Case = RewriteHUDKind::Case;

// Fixture that builds one RewriteHUDController against fake services, a fake clipboard, a fake
// workspace and a local NotificationCenter. Virtual time is moved only through advance(), so every
// timing check is exact.
class RewriteHUDControllerTest : public ::testing::Test
{
protected:
    // Both applications are registered and the editor is put in front before make(), so a show
    // started in any test finds the editor as its target unless the test changes the front first.
    void SetUp() override
    {
        workspace->addApplication(editor);
        workspace->addApplication(browser);
        workspace->setFrontmost(editor.pid);
        make();
    }

    // Builds a new controller, or rebuilds it; assigning to hud destroys the previous one. A
    // non-null front replaces the fake workspace, as the held-answer test needs.
    void make(std::shared_ptr<Workspace> front = nullptr)
    {
        RewriteHUDController::Dependencies deps;
        deps.services = env.services();
        deps.clipboard = clipboard;
        deps.workspace = front ? front : workspace;
        deps.notifications = &notifications;
        deps.cursorPosition = [this] { return cursor; };
        deps.screens = [this] { return givenScreens ? *givenScreens : test::liveScreenAreas(); };
        // 20 s is the limit the "it runs out" ending relies on: it waits 1 s, then 20.3 s more, so
        // 21.3 s after the wait began.
        deps.untilBackLimit = seconds(20);
        hud = std::make_unique<RewriteHUDController>(deps);
    }

    // Hides anything still showing so no panel or timer outlives the test. The null check covers a
    // test where hud was never built.
    void TearDown() override
    {
        if (hud)
            hud->hide();
    }

    // settle() turns the event loop without moving virtual time; advance() moves the fake clock by
    // s seconds and runs what falls due.
    void settle() { test::FakePillEnvironment::settle(); }
    void advance(double s) { env.advance(s); }

    // The primary screen's work area. Placement tests compare against it when givenScreens is
    // unset.
    QRect visible() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    QRect pill() const { return hud->panel()->pillGeometry(); }
    // True when the fake window hints say the panel's window lets mouse input through to what lies
    // below.
    bool passesClicks() const { return env.hints.passesInputThrough(hud->panel()->windowHandle()); }

    test::FakePillEnvironment env;
    std::shared_ptr<FakePasteboard> clipboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    NotificationCenter notifications;
    // Read by the cursorPosition lambda at call time, so a test sets it before the show it
    // affects.
    QPoint cursor{400, 300};
    // The screens the root hands out; the display's own when not set.
    std::optional<QList<ScreenArea>> givenScreens;
    // Two applications with different pids, so untilBack can tell "the target is in front" from
    // "something else is".
    RunningApplication editor{4242, 0x1a00003, "editor", "Editor", "/usr/bin/editor", "org.example.Editor", "Editor"};
    RunningApplication browser{777, 0x2200001, "browser", "Browser", "/usr/bin/browser", "org.example.Browser", "Browser"};
    std::unique_ptr<RewriteHUDController> hud;
};

// For a timed show, the panel must still be up 10 ms before its time and gone 10 ms after. For
// example, done is visible at 2.49 s and hidden at 2.51 s. A guard's time grows with its text: "x"
// stays 3 s, the offline message 5.2 s, 300 characters 10 s.
TEST_F(RewriteHUDControllerTest, EachKindStaysUpForItsOwnTime)
{
    struct Show
    {
        const char *name;
        std::function<void(RewriteHUDController &)> show;
        RewriteHUDKind kind;
        double seconds; // 0: until replaced
    };
    const std::vector<Show> shows{
        {"done", [](auto &h) { h.showDone(); }, RewriteHUDKind::done(), 2.5},
        {"guard", [](auto &h) { h.showGuard("Nothing came back — try again"); },
         RewriteHUDKind::message("Nothing came back — try again"), 4},
        {"note", [](auto &h) { h.showNote("Still writing the last reply", QPointF(100, 300)); },
         RewriteHUDKind::message("Still writing the last reply"), 4},
        {"short guard", [](auto &h) { h.showGuard("x"); }, RewriteHUDKind::message("x"), 3},
        {"failure", [](auto &h) { h.showGuard("You're offline. Check your connection and try again."); },
         RewriteHUDKind::message("You're offline. Check your connection and try again."), 5.2},
        {"long failure", [](auto &h) { h.showGuard(QString("word ").repeated(60)); },
         RewriteHUDKind::message(QString("word ").repeated(60)), 10},
        {"limit", [](auto &h) { h.showLimit("You've reached your weekly limit"); },
         RewriteHUDKind::limit("You've reached your weekly limit"), 8},
        {"copied", [](auto &h) { h.showCopied("the reply"); }, RewriteHUDKind::copied(), 6},
        {"working", [](auto &h) { h.showWorking(QPointF(100, 300)); }, RewriteHUDKind::working(), 0},
    };
    // Each row ends with the panel hidden, so every show starts from nothing on screen.
    for (const Show &s : shows) {
        SCOPED_TRACE(s.name);
        s.show(*hud);
        settle();
        EXPECT_TRUE(hud->isUp());
        EXPECT_TRUE(hud->panel()->isVisible());
        EXPECT_EQ(hud->state().kind(), s.kind);
        // Zero marks "Rewriting", which has no timer: it is still up after 600 s and only hide()
        // takes it down.
        if (s.seconds == 0) {
            advance(600);
            EXPECT_TRUE(hud->panel()->isVisible());
            hud->hide();
        } else {
            advance(s.seconds - 0.01);
            EXPECT_TRUE(hud->panel()->isVisible());
            advance(0.02);
        }
        EXPECT_FALSE(hud->isUp());
        EXPECT_FALSE(hud->panel()->isVisible());
    }
}

TEST_F(RewriteHUDControllerTest, AShowReplacesTheContentInPlaceAndRestartsTheTimer)
{
    hud->showNote("Still writing the last reply", QPointF(100, 300));
    advance(1);
    hud->showGuard("Selection is too long — try a paragraph");
    advance(4.7); // the note's 4 s are over, the guard's 4.8 s are not
    EXPECT_TRUE(hud->panel()->isVisible());
    EXPECT_EQ(hud->state().kind(), RewriteHUDKind::message("Selection is too long — try a paragraph"));
    advance(0.2);
    EXPECT_FALSE(hud->panel()->isVisible());

    // "Rewriting" after a message cancels the message's timer.
    hud->showGuard("x");
    // Ten seconds is far past the guard's 3 s, so the panel still showing proves "Rewriting"
    // cancelled that timer.
    advance(1);
    hud->showWorking(QPointF(100, 300));
    advance(10);
    EXPECT_TRUE(hud->panel()->isVisible());

    // Done over a visible "Rewriting": no new fade, a cross-fade of the content.
    ASSERT_EQ(hud->panel()->windowOpacity(), 1.0);
    hud->showDone();
    EXPECT_EQ(hud->panel()->windowOpacity(), 1.0);
    EXPECT_TRUE(qobject_cast<MessageCapsule *>(hud->view()->current()));
    advance(0.2);
    EXPECT_EQ(hud->panel()->windowOpacity(), 1.0);
    advance(2.4);
    EXPECT_FALSE(hud->panel()->isVisible());
}

// The show leaves the panel at opacity 0 and not yet revealed. Revealing waits for the next
// event-loop turn, and the fade reaches full opacity within 0.25 s.
TEST_F(RewriteHUDControllerTest, AHiddenPillFadesInAndGrowsIntoView)
{
    hud->showWorking(QPointF(100, 300));
    EXPECT_EQ(hud->panel()->windowOpacity(), 0.0);
    EXPECT_FALSE(hud->state().revealed());
    settle(); // the next turn of the event loop
    EXPECT_TRUE(hud->state().revealed());
    advance(0.25);
    EXPECT_EQ(hud->panel()->windowOpacity(), 1.0);
    EXPECT_TRUE(qobject_cast<StatusCapsule *>(hud->view()->current()));
}

// Qt's complaints about painters, collected while a test runs.
class PainterWarnings
{
public:
    // Installs the handler and keeps the previous one to restore. The static pointer allows one
    // live collector at a time.
    PainterWarnings() : m_previous(qInstallMessageHandler(&PainterWarnings::handle)) { s_seen = &seen; }
    ~PainterWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_seen = nullptr;
    }
    QStringList seen;

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        // Only messages that mention QPainter or an inactive painter are kept. The rest are
        // dropped here, not passed to the previous handler.
        if (s_seen && (message.contains(QLatin1String("QPainter")) || message.contains(QLatin1String("Painter not active"))))
            s_seen->append(message);
    }
    static inline QStringList *s_seen = nullptr;
    QtMessageHandler m_previous;
};

// repaint() and grab() both force a paint. They are called while growing, while the limit fades in
// over "Rewriting", and while done cross-fades, since each of these paints two layers.
TEST_F(RewriteHUDControllerTest, GrowingAndCrossFadingPaintWithoutNestedPainters)
{
    PainterWarnings warnings;
    const auto paint = [this] {
        hud->panel()->repaint();
        (void)hud->panel()->grab();
    };
    hud->showWorking(QPointF(100, 300));
    settle();
    advance(0.1); // growing into view
    paint();
    hud->showLimit(QStringLiteral("You've reached your weekly limit"));
    advance(0.07); // the limit pill fading in over "Rewriting"
    paint();
    hud->showDone();
    advance(0.07);
    paint();
    advance(0.2);
    paint();
    EXPECT_TRUE(warnings.seen.isEmpty()) << warnings.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(qobject_cast<MessageCapsule *>(hud->view()->current()));
}

// Worked numbers: the anchor is (100, 300) and the pill is 28 px tall. Its bottom sits 8 px above
// the anchor, so its top is 300 - 8 - 28 = 264, and its left edge is the anchor's x.
TEST_F(RewriteHUDControllerTest, SitsAboveItsAnchorInsideTheScreen)
{
    hud->showWorking(QPointF(100, 300));
    settle();
    const QSize size = pill().size();
    EXPECT_EQ(size.height(), 28);
    EXPECT_EQ(pill().topLeft(), QPoint(100, 300 - 8 - 28));

    // Done keeps the anchor of "Rewriting".
    hud->showDone();
    // 292 is 300 - 8: done reuses the anchor that "Rewriting" was given.
    settle();
    EXPECT_EQ(pill().left(), 100);
    EXPECT_EQ(pill().bottom() + 1, 292);

    // Near the right and top edges the whole pill stays inside.
    hud->showWorking(QPointF(visible().right() - 5, visible().top() + 3));
    // An anchor 5 px from the right edge and 3 px below the top would push the pill off screen. It
    // is moved so the whole rectangle stays inside.
    settle();
    EXPECT_TRUE(visible().contains(pill())) << pill().x() << "," << pill().y();

    // A note without an anchor: top centre of the screen under the pointer.
    hud->showNote("Copied — paste with Ctrl+V", std::nullopt);
    // With no anchor, the pill goes 12 px below the work area's top, centred within 1 px.
    settle();
    EXPECT_EQ(pill().top(), visible().top() + 12);
    EXPECT_NEAR(pill().center().x(), visible().center().x(), 1);
}

// The pill goes on the work area of the screens it is given, not the
// display's: the one under the pointer, else the first.
TEST_F(RewriteHUDControllerTest, GoesOnTheScreenItIsGivenUnderThePointer)
{
    // The two screens' work areas start at different heights, 40 and 20, so the pill's top shows
    // which one was picked: 32 for the right, 52 for the left.
    const ScreenArea left{QRect(0, 0, 1000, 700), QRect(0, 40, 1000, 660)};
    const ScreenArea right{QRect(1000, 0, 900, 600), QRect(1000, 20, 900, 560)};
    givenScreens = QList<ScreenArea>{left, right};

    // x 1400 lies in the right screen, which spans 1000 to 1900.
    cursor = QPoint(1400, 300);
    hud->showNote("Copied — paste with Ctrl+V", std::nullopt);
    settle();
    EXPECT_EQ(pill().top(), right.workArea.top() + 12);
    EXPECT_NEAR(pill().center().x(), right.workArea.center().x(), 1);
    hud->hide();
    settle();

    cursor = QPoint(5000, 5000);
    hud->showNote("Copied — paste with Ctrl+V", std::nullopt);
    settle();
    EXPECT_EQ(pill().top(), left.workArea.top() + 12) << "the pointer on no screen: the first";
    EXPECT_NEAR(pill().center().x(), left.workArea.center().x(), 1);
}

// "Rewriting" never takes focus and lets clicks through. The limit pill takes them. A guard shown
// after it lets them through again, so the setting follows each show.
TEST_F(RewriteHUDControllerTest, OnlyTheLimitPillTakesClicks)
{
    hud->showWorking(QPointF(100, 300));
    settle();
    EXPECT_TRUE(passesClicks());
    EXPECT_TRUE(hud->panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    hud->showLimit("You've reached your weekly limit");
    settle();
    EXPECT_FALSE(passesClicks());
    hud->showGuard("x");
    settle();
    EXPECT_TRUE(passesClicks());
}

// The callback records whether anything was still up when it ran. False means the pill was hidden
// before onUpgrade was called.
TEST_F(RewriteHUDControllerTest, UpgradeHidesThePillThenCallsBack)
{
    std::optional<bool> upWhenCalled;
    hud->onUpgrade = [&] { upWhenCalled = hud->isUp() || hud->panel()->isVisible(); };
    hud->showLimit("You've reached your weekly limit");
    advance(0.3);
    auto *limit = qobject_cast<LimitPill *>(hud->view()->current());
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->message(), "You've reached your weekly limit");
    QTest::mouseClick(limit->upgradeButton(), Qt::LeftButton, {}, limit->upgradeButton()->rect().center());
    ASSERT_TRUE(upWhenCalled.has_value());
    EXPECT_FALSE(*upWhenCalled);
    EXPECT_FALSE(hud->panel()->isVisible());
    // The cancelled 8-s timer does nothing later.
    advance(10);
    EXPECT_FALSE(hud->isUp());
}

TEST_F(RewriteHUDControllerTest, CopiedPutsTheTextOnTheClipboardFirst)
{
    // Checked with no settle or advance in between, so the clipboard is written during showCopied
    // itself.
    hud->showCopied("Dear Ann, the plan works.");
    EXPECT_EQ(clipboard->content(), PasteboardContent::fromText("Dear Ann, the plan works."));
    EXPECT_EQ(hud->state().kind(), RewriteHUDKind::copied());
    auto *note = qobject_cast<MessageCapsule *>(hud->view()->current());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "Copied — paste with Ctrl+V");
    EXPECT_EQ(note->icon(), QStringLiteral("checkmark"));

    // A reply holding a secret is marked so clipboard managers skip it.
    hud->showCopied("deploy with sk-live-4f9A8b7C6d5E4f3G2h1J0k today");
    const PasteboardContent secret = clipboard->content();
    ASSERT_TRUE(secret.data("x-kde-passwordManagerHint"));
    EXPECT_EQ(*secret.data("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(*secret.data("text/plain;charset=utf-8"), "deploy with sk-live-4f9A8b7C6d5E4f3G2h1J0k today");
}

TEST_F(RewriteHUDControllerTest, DoneNoteSaysHowToUndoOnThisDesktop)
{
    hud->showDone();
    auto *note = qobject_cast<MessageCapsule *>(hud->view()->current());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "Rewritten · Ctrl+Z to undo");
    EXPECT_EQ(note->accessibleName(), "Rewritten · Ctrl+Z to undo");
}

// untilBack ---------------------------------------------------------------

// The fake workspace, with its answers on the front application held back
// until released: the real one reads them on another thread, and a short
// reply can be complete before the status display has its answer.
class HeldFrontWorkspace final : public Workspace
{
public:
    // Forwards every call to the fake workspace except frontmostApplication, which can be held
    // back.
    explicit HeldFrontWorkspace(std::shared_ptr<FakeWorkspace> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<std::optional<RunningApplication>> frontmostApplication() override
    {
        // Each call made while held gets its own Waker and suspends on it until release() fires
        // it.
        if (m_held) {
            auto waker = std::make_shared<Waker>();
            m_waiting.push_back(waker);
            WakerAwaiter awaiter(waker);
            co_await awaiter;
        }
        co_return co_await m_inner->frontmostApplication();
    }
    QCoro::Task<QList<RunningApplication>> runningApplications() override { return m_inner->runningApplications(); }
    QCoro::Task<std::optional<RunningApplication>> application(qint32 pid) override { return m_inner->application(pid); }
    AsyncStream<RunningApplication> activations() override { return m_inner->activations(); }
    QCoro::Task<bool> activate(const RunningApplication &app) override { return m_inner->activate(app); }
    bool isWebEngineApplication(qint32 pid) const override { return m_inner->isWebEngineApplication(pid); }
    Toolkit toolkitOf(qint32 pid) const override { return m_inner->toolkitOf(pid); }
    qint32 ownProcessId() const override { return m_inner->ownProcessId(); }

    void hold() { m_held = true; }
    void release()
    {
        // The flag is cleared before the wakers fire, so a call resumed here, or made during the
        // firing, does not wait again. std::exchange empties the list before it is walked.
        m_held = false;
        for (const auto &waker : std::exchange(m_waiting, {}))
            waker->fire(true);
    }

private:
    std::shared_ptr<FakeWorkspace> m_inner;
    bool m_held = false;
    std::vector<std::shared_ptr<Waker>> m_waiting;
};

// result stays empty until untilBack finishes, so has_value() tells "still waiting" apart from a
// true or false answer.
struct Wait
{
    std::optional<bool> result;
    QCoro::Task<void> task;
};

std::unique_ptr<Wait> startWaiting(RewriteHUDController &hud, CancellationToken token = {})
{
    // Kept on the heap, so the result member handed to storeResult keeps its address after
    // startWaiting returns.
    auto wait = std::make_unique<Wait>();
    wait->task = test::storeResult(hud.untilBack(token), wait->result);
    return wait;
}

// With nothing ever shown, and again after a show followed by hide, the answer is false on the
// first event-loop turn.
TEST_F(RewriteHUDControllerTest, UntilBackIsFalseAtOnceWhenNothingIsUp)
{
    auto never = startWaiting(*hud);
    settle();
    EXPECT_EQ(never->result, false);
    hud->showWorking(QPointF(10, 300));
    hud->hide();
    auto hidden = startWaiting(*hud);
    settle();
    EXPECT_EQ(hidden->result, false);
}

TEST_F(RewriteHUDControllerTest, UntilBackIsTrueOnceTheTargetIsInFrontAgain)
{
    hud->showWorking(QPointF(10, 300));
    settle();
    // The target is the application in front when "Rewriting" came up, here the editor from SetUp.
    EXPECT_EQ(hud->targetPid(), editor.pid);
    // Still there: back at once.
    auto atOnce = startWaiting(*hud);
    settle();
    EXPECT_EQ(atOnce->result, true);

    // With the browser in front, 5 s pass with no answer. The answer comes within 0.25 s of the
    // editor returning.
    workspace->setFrontmost(browser.pid);
    auto later = startWaiting(*hud);
    advance(5);
    EXPECT_FALSE(later->result.has_value());
    workspace->setFrontmost(editor.pid);
    advance(0.25);
    EXPECT_EQ(later->result, true);
}

// No virtual time passes in these: the wait must not sit out a poll.
TEST_F(RewriteHUDControllerTest, UntilBackAnswersAsSoonAsTheTargetIsKnown)
{
    // Holding the answer before showWorking leaves the controller's lookup of its target
    // suspended. The wait then starts with the target still unknown.
    auto held = std::make_shared<HeldFrontWorkspace>(workspace);
    make(held);
    held->hold();
    hud->showWorking(QPointF(10, 300));
    settle();
    ASSERT_TRUE(hud->panel()->isVisible());
    // The reply is complete before the display knows where the rewrite started.
    auto wait = startWaiting(*hud);
    settle();
    EXPECT_FALSE(wait->result.has_value());
    held->release();
    settle();
    EXPECT_EQ(hud->targetPid(), editor.pid);
    EXPECT_EQ(wait->result, true);
}

// Five seconds in the browser give no answer. After switching back, only settle() runs, so the
// answer comes without waiting for any further virtual time.
TEST_F(RewriteHUDControllerTest, UntilBackAnswersAsSoonAsTheUserComesBack)
{
    hud->showWorking(QPointF(10, 300));
    settle();
    workspace->setFrontmost(browser.pid);
    auto wait = startWaiting(*hud);
    advance(5.1);
    EXPECT_FALSE(wait->result.has_value());
    workspace->setFrontmost(editor.pid);
    settle();
    EXPECT_EQ(wait->result, true);
}

// Every way the wait can end other than the user coming back must give false. The ways are hiding,
// a note or a guard replacing "Rewriting", cancelling the token, and the 20 s limit.
TEST_F(RewriteHUDControllerTest, UntilBackIsFalseWhenTheWaitEndsAnyOtherWay)
{
    struct Ending
    {
        const char *name;
        std::function<void(RewriteHUDController &, CancellationSource &)> end;
        double after;
    };
    const std::vector<Ending> endings{
        {"hidden", [](auto &h, auto &) { h.hide(); }, 0},
        {"a note replaces it", [](auto &h, auto &) { h.showNote("Still writing", std::nullopt); }, 0},
        {"a guard replaces it", [](auto &h, auto &) { h.showGuard("x"); }, 0},
        {"the rewrite is cancelled", [](auto &, auto &source) { source.cancel(); }, 0},
        {"it runs out", [](auto &, auto &) {}, 20},
    };
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.name);
        // The previous row left the browser in front. Putting the editor back makes it the target
        // of this row's show.
        workspace->setFrontmost(editor.pid);
        hud->showWorking(QPointF(10, 300));
        settle();
        workspace->setFrontmost(browser.pid);
        CancellationSource source;
        auto wait = startWaiting(*hud, source.token());
        advance(1);
        ASSERT_FALSE(wait->result.has_value());
        e.end(*hud, source);
        advance(e.after + 0.3);
        EXPECT_EQ(wait->result, false);
        // Hides whatever the ending left up, so the next row starts from nothing shown.
        hud->hide();
    }
}

// With no application in front at the show, the target is none. The editor coming forward does not
// count as back; only having no application in front again does.
TEST_F(RewriteHUDControllerTest, WithNoApplicationInFrontOnlyNoApplicationCountsAsBack)
{
    workspace->setFrontmost(std::nullopt);
    hud->showWorking(std::nullopt);
    settle();
    EXPECT_EQ(hud->targetPid(), std::nullopt);
    workspace->setFrontmost(editor.pid);
    auto wait = startWaiting(*hud);
    advance(3);
    EXPECT_FALSE(wait->result.has_value());
    workspace->setFrontmost(std::nullopt);
    advance(0.25);
    EXPECT_EQ(wait->result, true);
}

// Only a real Boolean under the allowed key is taken. A "true" string, the number 1, a missing key
// or empty info all read as not allowed. Each post replaces the previous state, so "false" right
// after "true" gives false.
TEST_F(RewriteHUDControllerTest, ScreenCapturePolicyIsReadStrictly)
{
    struct Case
    {
        const char *name;
        QVariantMap info;
        bool allowed;
    };
    const QString key = PolicyNotifications::allowedKey();
    const std::vector<Case> cases{
        {"true", {{key, true}}, true},
        {"false", {{key, false}}, false},
        {"missing user info", {}, false},
        {"missing key", {{"other", true}}, false},
        {"not a Boolean", {{key, QStringLiteral("true")}}, false},
        {"a number", {{key, 1}}, false},
    };
    for (const Case &c : cases) {
        notifications.post(PolicyNotifications::solvaneScreenCapturePolicyChanged(), c.info);
        EXPECT_EQ(hud->captureAllowed(), c.allowed) << c.name;
    }
}

} // namespace
