/*
 * Tests the controller that shows a small pill beside the focused text field of the frontmost
 * application. A fake workspace holds an editor and this program's own process. A probe lambda
 * stands in for reading the field: it counts calls, records the pid and answers with the fixture's
 * field, window and extent, optionally after a delay on the fake clock. Each tick advances the
 * clock 0.4 s. Tests then read the panel's geometry, send hover, click and drag events to its
 * view, and check placement, widening, suspend, stop and restart, and that stale probe answers are
 * dropped.
 */
#include "Platform/Workspace/FakeWorkspace.h"
#include "Popup/FloatingPanel.h"
#include "SidePanel/FieldIconController.h"
#include "SidePanel/FieldIconPill.h"
#include "SidePanel/FieldIconView.h"
#include "SidePanel/GlyphButton.h"
#include "SidePanel/TextChoiceButton.h"
#include "SidePanelTestSupport.h"

#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

constexpr qint32 editorPid = 4242;

class FieldIconControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The editor is frontmost, so polls probe it. The second entry is this program's own
        // process, which a later test brings to the front.
        workspace->addApplication(RunningApplication{editorPid, 0x400007, QStringLiteral("editor"),
                                                     QStringLiteral("Editor"), {}, QStringLiteral("editor"),
                                                     QStringLiteral("Editor")});
        workspace->addApplication(RunningApplication{workspace->ownProcessId(), 0x500001, {}, {}, {}, {}, {}});
        workspace->setFrontmost(editorPid);
        FieldIconController::Dependencies deps;
        deps.services = env.services();
        deps.workspace = workspace;
        // A single 1600 × 1000 screen, the bounds that every placement is checked against.
        deps.screens = [] { return QList<QRectF>{QRectF(0, 0, 1600, 1000)}; };
        // The answer and the delay are read from the fixture when the call begins, before any
        // sleep. A delayed answer therefore reports the field as it was when the probe was asked,
        // which the stale-answer tests rely on.
        deps.probe = [this](qint32 pid) -> QCoro::Task<std::optional<FieldIconController::Field>> {
            ++probes;
            lastPid = pid;
            auto clock = env.clock;
            const Duration delay = probeDelay;
            std::optional<FieldIconController::Field> answer;
            if (field)
                answer = FieldIconController::Field{*field, fieldWindow, fieldExtent};
            if (delay > Duration::zero())
                co_await clock->sleep(delay);
            co_return answer;
        };
        icon = std::make_unique<FieldIconController>(deps);
    }

    // One turn of the poll timer.
    void tick() { env.advance(0.4); }
    // Returns the whole window around the pill, 48 × 48 when collapsed, in screen coordinates.
    QRect window() const { return icon->panel()->pillGeometry(); }
    // Takes every queued action without waiting and returns how many were taken.
    int drainActions(std::vector<ShortcutAction> &into)
    {
        int n = 0;
        while (auto action = icon->actions().tryNext()) {
            into.push_back(*action);
            ++n;
        }
        return n;
    }

    test::SurfaceEnvironment env;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::optional<QRect> field = QRect(400, 200, 300, 30);
    std::optional<QRect> fieldWindow;
    std::optional<QRect> fieldExtent;
    Duration probeDelay = Duration::zero();
    int probes = 0;
    qint32 lastPid = 0;
    std::unique_ptr<FieldIconController> icon;
};

} // namespace

TEST_F(FieldIconControllerTest, SitsBesideTheTopLeftCornerOfTheFocusedField)
{
    icon->start();
    EXPECT_FALSE(icon->panel()) << "nothing is made before a field is found";
    // The first poll probes the editor. The window lands at 400 − 4 − 30 − 9 = 357 across and 200
    // − 9 = 191 down.
    tick();
    ASSERT_TRUE(icon->isShown());
    EXPECT_EQ(lastPid, editorPid);
    // The 30 × 30 pill 9 inside the window, 4 left of the field, level with its top.
    EXPECT_EQ(window(), QRect(357, 191, 48, 48));
    EXPECT_EQ(icon->fieldAnchor(), QPointF(400, 200));

    field.reset();
    tick();
    EXPECT_FALSE(icon->isShown()) << "no field, no icon";
    EXPECT_FALSE(icon->fieldAnchor());
}

TEST_F(FieldIconControllerTest, TheSameFieldAgainLeavesADraggedIconWhereItIs)
{
    icon->start();
    tick();
    // A dragged window stays put for further polls of the same field. A different field places it
    // afresh: 300 − 43 = 257 and 400 − 9 = 391.
    icon->panel()->move(500, 500);
    const QRect dragged = window();
    tick();
    tick();
    EXPECT_EQ(window(), dragged);
    field = QRect(300, 400, 200, 30);
    tick();
    EXPECT_EQ(window(), QRect(257, 391, 48, 48)) << "another field moves it";
}

// The pointer entering the icon, wherever on it, widens it away from the
// field and over the whole spot it rested on, so the pointer stays over it;
// leaving it puts it back.
TEST_F(FieldIconControllerTest, HoverWidensAwayFromTheFieldUnderThePointer)
{
    // Widening keeps the collapsed window's edge on the side away from the field and adds 2 px
    // above and below. In the left case, 357 + 48 = 405 = 155 + 250. A field at x 0 leaves no room
    // on its left, so the pill goes 4 px to its right: 700 + 4 − 9 = 695. From there it widens
    // rightwards.
    const struct
    {
        const char *name;
        QRect field;
        QRect collapsed;
        QRect expanded;
    } cases[] = {
        {"left of the field: to the left", QRect(400, 200, 300, 30), QRect(357, 191, 48, 48), QRect(155, 189, 250, 52)},
        {"right of the field: to the right", QRect(0, 200, 700, 30), QRect(695, 191, 48, 48), QRect(695, 189, 250, 52)},
    };
    icon->start();
    for (const auto &c : cases) {
        field = c.field;
        tick();
        ASSERT_EQ(window(), c.collapsed) << c.name;
        // At the collapsed icon's corner on the field's side, or on the other.
        for (const QPoint corner : {QPoint(1, 1), QPoint(46, 46)}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(corner.x()));
            const QPoint pointer = c.collapsed.topLeft() + corner;
            // The local and window positions are the corner; the global position is the pointer on
            // screen.
            QEnterEvent enter{QPointF(corner), QPointF(corner), QPointF(pointer)};
            QCoreApplication::sendEvent(icon->view(), &enter);
            ASSERT_TRUE(icon->isExpanded());
            EXPECT_EQ(window(), c.expanded);
            EXPECT_TRUE(window().contains(pointer)) << "the pointer is no longer over the icon";
            // The 9-pixel margin is removed first, because only the pill itself must stay off the
            // field.
            EXPECT_FALSE(window().adjusted(9, 9, -9, -9).intersects(c.field)) << "over the field";
            // Widened, the view shows the voice button and hides the icon glyph.
            EXPECT_TRUE(icon->view()->voice()->isVisibleTo(icon->view()));
            EXPECT_FALSE(icon->view()->icon()->isVisibleTo(icon->view()));
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(icon->view(), &leave);
            EXPECT_FALSE(icon->isExpanded());
            EXPECT_EQ(window(), c.collapsed);
        }
    }
}

// The pill sits outside the field, beside its top-left corner, wherever the
// field's screen has room for it and for it widened, also outside the
// field's window; a field that fills its window, the caret standing for it,
// keeps the whole window clear; over or under it the pill keeps off the
// window's own bars. Widened, it spreads away from the field, stays on the
// screen and over the spot it rested on, and collapses back there. A field
// that leaves no room on its screen gets no icon.
TEST_F(FieldIconControllerTest, StaysBesideTheFieldAndOnItsScreen)
{
    // window and extent go to the probe as the field's window and frame. An empty collapsed means
    // no icon is expected, and expanded is then unused.
    struct Case
    {
        const char *name;
        QRect field;
        std::optional<QRect> window;
        std::optional<QRect> extent;
        std::optional<QRect> collapsed;
        QRect expanded;
    };
    // At the right edge the pill still goes left: 1300 − 43 = 1257, widened from 1055 to 1305. For
    // a field at x 100 the widened window would start at 57 + 48 − 250 = −145, so the pill goes
    // right instead: 400 + 4 − 9 = 395. A full-width field with no window puts the pill above it:
    // 200 − 4 − 30 − 9 = 157. Above its window, that becomes 150 − 43 = 107.
    const Case cases[] = {
        {"one line in the middle", QRect(400, 200, 300, 30), QRect(300, 100, 800, 400), QRect(400, 200, 300, 30),
         QRect(357, 191, 48, 48), QRect(155, 189, 250, 52)},
        {"outside its window", QRect(400, 200, 300, 30), QRect(400, 150, 800, 400), QRect(400, 200, 300, 30),
         QRect(357, 191, 48, 48), QRect(155, 189, 250, 52)},
        {"a text area", QRect(400, 200, 600, 400), QRect(350, 120, 700, 520), QRect(400, 200, 600, 400),
         QRect(357, 191, 48, 48), QRect(155, 189, 250, 52)},
        {"at the screen's right edge", QRect(1300, 200, 300, 30), QRect(1250, 100, 350, 400), QRect(1300, 200, 300, 30),
         QRect(1257, 191, 48, 48), QRect(1055, 189, 250, 52)},
        {"room for the icon on the left, not for it widened", QRect(100, 200, 300, 30), QRect(60, 100, 600, 400),
         QRect(100, 200, 300, 30), QRect(395, 191, 48, 48), QRect(395, 189, 250, 52)},
        {"at the screen's left edge", QRect(0, 200, 700, 300), QRect(0, 100, 800, 500), QRect(0, 200, 700, 300),
         QRect(695, 191, 48, 48), QRect(695, 189, 250, 52)},
        {"near the screen's right edge too", QRect(0, 200, 1560, 300), std::nullopt, std::nullopt,
         QRect(-9, 157, 48, 48), QRect(-9, 155, 250, 52)},
        {"as wide as the screen: over it", QRect(0, 200, 1600, 300), std::nullopt, std::nullopt,
         QRect(-9, 157, 48, 48), QRect(-9, 155, 250, 52)},
        {"as wide as the screen: over its window", QRect(0, 200, 1600, 300), QRect(0, 150, 1600, 500),
         QRect(0, 200, 1600, 300), QRect(-9, 107, 48, 48), QRect(-9, 105, 250, 52)},
        {"running past the top of the screen", QRect(300, -20, 300, 60), QRect(200, 0, 800, 600), QRect(300, 0, 300, 40),
         QRect(257, -9, 48, 48), QRect(55, -9, 250, 52)},
        {"filling its window, at the caret", QRect(600, 300, 1, 18), QRect(200, 100, 800, 600), QRect(200, 100, 800, 600),
         QRect(995, 91, 48, 48), QRect(995, 89, 250, 52)},
        {"filling its window, its own frame unknown", QRect(600, 300, 1, 18), QRect(200, 100, 800, 600), std::nullopt,
         QRect(995, 91, 48, 48), QRect(995, 89, 250, 52)},
        {"its window filling the screen", QRect(0, 60, 1600, 30), QRect(0, 0, 1600, 1000), QRect(0, 60, 1600, 900),
         std::nullopt, QRect()},
    };
    // In the caret rows the window fills the field, so the pill sits past the window's right edge:
    // 1000 + 4 − 9 = 995, level with its top, 100 − 9 = 91. A window filling the screen leaves no
    // room, so no icon is shown.
    const QRect screen(0, 0, 1600, 1000);
    icon->start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        field = c.field;
        fieldWindow = c.window;
        fieldExtent = c.extent;
        tick();
        if (!c.collapsed) {
            EXPECT_FALSE(icon->isShown()) << "an icon over the field";
            continue;
        }
        ASSERT_TRUE(icon->isShown());
        EXPECT_EQ(window(), *c.collapsed);
        EXPECT_EQ(icon->fieldAnchor(), QPointF(c.field.topLeft())) << "the pill opens at the field or its caret";
        icon->setExpanded(true);
        EXPECT_EQ(window(), c.expanded);
        const QRect pill = window().adjusted(9, 9, -9, -9);
        // The widened pill is checked against the extent if given, otherwise the window, otherwise
        // the field.
        EXPECT_FALSE(pill.intersects(c.extent.value_or(c.window.value_or(c.field)))) << "widened over the field";
        EXPECT_TRUE(screen.contains(pill)) << "widened off the screen";
        EXPECT_TRUE(window().contains(*c.collapsed)) << "off the spot the pointer widened it on";
        icon->setExpanded(false);
        EXPECT_EQ(window(), *c.collapsed) << "back where it widened from";
    }
}

TEST_F(FieldIconControllerTest, ComesBackCollapsedAfterASuspension)
{
    icon->start();
    tick();
    icon->setExpanded(true);
    // Suspending hides the icon but keeps the last anchor. The widened state does not survive the
    // resume.
    icon->suspend();
    EXPECT_FALSE(icon->isShown());
    EXPECT_EQ(icon->fieldAnchor(), QPointF(400, 200)) << "the shell still reads where the field was";
    tick();
    EXPECT_FALSE(icon->isShown()) << "no polls while suspended";
    icon->resume();
    tick();
    ASSERT_TRUE(icon->isShown());
    EXPECT_FALSE(icon->isExpanded());
    EXPECT_EQ(window(), QRect(357, 191, 48, 48));
}

TEST_F(FieldIconControllerTest, AProbeInFlightWhenSuspendedOrStoppedDoesNotBringTheIconBack)
{
    // After a restart with a 200 ms probe delay, both the poll timer and the probe's sleep are
    // pending. Stopping or suspending before the probe answers must keep its answer from showing
    // the icon.
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stop" : "suspend");
        icon->stop();
        icon->start();
        probeDelay = std::chrono::milliseconds(200);
        tick();
        ASSERT_EQ(env.clock->pendingSleeps(), 2) << "the poll timer and the probe in flight";
        if (stopping)
            icon->stop();
        else
            icon->suspend();
        // Lets the delayed probe finish and deliver its answer.
        env.advance(0.2);
        EXPECT_FALSE(icon->isShown());
        EXPECT_FALSE(icon->panel() && icon->panel()->isVisible());
        probeDelay = Duration::zero();
    }
}

TEST_F(FieldIconControllerTest, AProbeFromBeforeARestartOrAResumeIsDropped)
{
    const QRect before(100, 200, 300, 30);
    const QRect after(300, 400, 200, 30);
    for (const bool restarting : {true, false}) {
        SCOPED_TRACE(restarting ? "stop, start" : "suspend, resume");
        icon->stop();
        field = before;
        icon->start();
        probeDelay = std::chrono::milliseconds(200);
        // This probe is asked while the field is still the old one. Its answer arrives after the
        // stop and start, or the suspend and resume, and must be ignored.
        tick();
        ASSERT_EQ(env.clock->pendingSleeps(), 2) << "the poll timer and the probe in flight";
        field = after;
        probeDelay = Duration::zero();
        if (restarting) {
            icon->stop();
            icon->start();
        } else {
            icon->suspend();
            icon->resume();
        }
        env.advance(0.2); // the old probe answers, with the field of before
        EXPECT_FALSE(icon->isShown()) << "an answer from before came through";
        EXPECT_FALSE(icon->fieldAnchor() == QPointF(100, 200));
        // The first poll of the new run asks again and finds the field of now.
        env.advance(0.2);
        ASSERT_TRUE(icon->isShown());
        EXPECT_EQ(window(), QRect(257, 391, 48, 48));
    }
}

TEST_F(FieldIconControllerTest, OneProbeAtATimeAndOneTimer)
{
    icon->start();
    // A second start adds no second timer.
    icon->start();
    EXPECT_EQ(env.clock->pendingSleeps(), 1);
    probeDelay = std::chrono::milliseconds(1000);
    // The first tick, at 0.4 s, starts a probe that answers at 1.4 s. The ticks at 0.8 s and 1.2 s
    // are skipped. After 0.2 s more the answer arrives, so the tick at 1.8 s probes again.
    tick();
    tick();
    tick();
    EXPECT_EQ(probes, 1) << "polls while a probe is out are skipped";
    env.advance(0.2);
    tick();
    EXPECT_EQ(probes, 2);
    icon->stop();
    env.advance(2);
    EXPECT_EQ(env.clock->pendingSleeps(), 0) << "nothing runs while stopped";
}

TEST_F(FieldIconControllerTest, StopAndStartClearASuspension)
{
    icon->start();
    icon->suspend();
    icon->stop();
    icon->start();
    // Stopping clears the suspension, so the next start polls and shows the icon.
    EXPECT_FALSE(icon->isSuspended());
    tick();
    EXPECT_TRUE(icon->isShown());
}

TEST_F(FieldIconControllerTest, HiddenWhileOurOwnApplicationIsInFront)
{
    icon->start();
    tick();
    ASSERT_TRUE(icon->isShown());
    // With the own process in front the icon hides and no probe is made. With no frontmost
    // application it stays hidden. With the editor back in front it shows again.
    workspace->setFrontmost(workspace->ownProcessId());
    const int before = probes;
    tick();
    EXPECT_FALSE(icon->isShown());
    EXPECT_EQ(probes, before) << "our own fields are never probed";
    workspace->setFrontmost(std::nullopt);
    tick();
    EXPECT_FALSE(icon->isShown());
    workspace->setFrontmost(editorPid);
    tick();
    EXPECT_TRUE(icon->isShown());
}

TEST_F(FieldIconControllerTest, EachButtonYieldsItsActionOncePerClick)
{
    icon->start();
    tick();
    icon->setExpanded(true);
    std::vector<ShortcutAction> actions;
    // Each button is clicked at a point inside it, and each click queues one action in click
    // order: voice, then ask.
    QTest::mouseClick(icon->view()->voice(), Qt::LeftButton, {}, QPoint(11, 11));
    QTest::mouseClick(icon->view()->ask(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(drainActions(actions), 2);
    EXPECT_EQ(actions, (std::vector<ShortcutAction>{ShortcutAction::screenshotPopup, ShortcutAction::popupPrompt}));
    EXPECT_EQ(icon->view()->voice()->toolTip(), QStringLiteral("Reply with audio"));
    EXPECT_EQ(icon->view()->ask()->toolTip(), QStringLiteral("Reply with text"));
    EXPECT_EQ(icon->view()->ask()->text(), QStringLiteral("or ask solvane..."));
}

// Dragged by its pill, collapsed or widened, the icon's window follows the
// pointer and stays there for the same field; one dragged while widened
// collapses where its resting spot went with it.
TEST_F(FieldIconControllerTest, DraggingThePillMovesTheWindow)
{
    const QPoint by(200, 50);
    const QRect collapsed(357, 191, 48, 48);
    icon->start();
    for (const bool widened : {false, true}) {
        SCOPED_TRACE(widened ? "widened" : "collapsed");
        tick();
        ASSERT_EQ(window(), collapsed);
        if (widened) {
            QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(collapsed.topLeft() + QPoint(20, 20)));
            QCoreApplication::sendEvent(icon->view(), &enter);
            ASSERT_TRUE(icon->isExpanded());
        }
        const QRect before = window();
        QWidget *pill = icon->view()->pill();
        const QPoint start = before.topLeft() + QPoint(20, 20);
        // Press, move and release go straight to the pill with global positions start and start +
        // by. The local position never changes, so the window moves only by the global delta.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(11, 11), QPointF(start), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(pill, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(11, 11), QPointF(start + by), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(pill, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(11, 11), QPointF(start + by), Qt::LeftButton,
                            Qt::NoButton, {});
        QCoreApplication::sendEvent(pill, &release);
        EXPECT_EQ(window(), before.translated(by));
        tick();
        EXPECT_EQ(window(), before.translated(by)) << "the same field keeps it there";
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(icon->view(), &leave);
        EXPECT_FALSE(icon->isExpanded());
        // After a widened drag, collapsing goes back to the collapsed spot moved by the same
        // delta: 357 + 200 = 557 and 191 + 50 = 241.
        EXPECT_EQ(window(), collapsed.translated(by)) << "not where its resting spot went";
        // Another field puts it beside that one again.
        field = field->translated(0, 100);
        tick();
        // The tick with the moved field has already placed the icon afresh. The field is restored
        // so the next iteration's first tick finds the default spot again.
        field = QRect(400, 200, 300, 30);
    }
}
