/*
 * Tests the side panel controller with fake screens, cursor and pointer monitors, and with the
 * test environment's clock, which env.advance moves forward. A show places the pill 12 right of
 * the leftmost screen edge at the cursor's height and starts a new pointer monitor. The monitor's
 * moves and presses, and enter and leave events on the view, start, hold or cut short the
 * auto-hide countdown. Clicking a button pushes one ShortcutAction onto the actions stream and
 * hides the panel. Hovering a button shows its label after a delay.
 */
#include "Platform/DesktopEffects/FakePointerMonitor.h"
#include "Popup/FloatingPanel.h"
#include "SidePanel/GlyphButton.h"
#include "SidePanel/SidePanelController.h"
#include "SidePanel/SidePanelTooltipController.h"
#include "SidePanel/SidePanelTooltipView.h"
#include "SidePanel/SidePanelView.h"
#include "SidePanelTestSupport.h"

#include <QEnterEvent>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// Pointer positions are given bottom-left, as the placement rules read
// them, over a primary screen 900 high.
QPoint fromBottom(qreal x, qreal y)
{
    // Flips y on the 900-high primary screen: y 500 from the bottom becomes 400 from the top;
    // fractions are truncated.
    return QPoint(int(x), int(900 - y));
}

class SidePanelControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SidePanelController::Dependencies deps;
        deps.services = env.services();
        deps.screens = [this] { return screens; };
        deps.cursorPosition = [this] { return cursor; };
        // Each show may ask for a new monitor, so the latest one is kept in a QPointer and the
        // factory calls are counted.
        deps.makeMonitor = [this] {
            auto monitor = std::make_unique<FakePointerMonitor>();
            monitor_ = monitor.get();
            ++monitorsMade;
            return monitor;
        };
        panel = std::make_unique<SidePanelController>(deps);
    }

    QRect frame() const { return panel->panel()->pillGeometry(); }
    // Gives null while the controller is not watching, so a stale or deleted monitor is never
    // handed out.
    FakePointerMonitor *monitor() const { return panel->isWatchingPointer() ? monitor_.data() : nullptr; }
    int drain(std::vector<ShortcutAction> &into)
    {
        int n = 0;
        // Pops queued actions until the stream is empty and gives their count.
        while (auto action = panel->actions().tryNext()) {
            into.push_back(*action);
            ++n;
        }
        return n;
    }

    test::SurfaceEnvironment env;
    QList<QRectF> screens{QRectF(0, 0, 1440, 900)};
    QPoint cursor = fromBottom(1, 500);
    QPointer<FakePointerMonitor> monitor_;
    int monitorsMade = 0;
    std::unique_ptr<SidePanelController> panel;
};

} // namespace

TEST_F(SidePanelControllerTest, ShowsAtTheLeftEdgeLevelWithThePointer)
{
    EXPECT_EQ(monitorsMade, 0) << "nothing watches the pointer before a show";
    panel->show();
    ASSERT_TRUE(panel->isVisible());
    // (12, 460, 28, 80) bottom-left is (12, 360) top-left on a 900 high screen.
    EXPECT_EQ(frame(), QRect(12, 360, 28, 80));
    ASSERT_TRUE(monitor());
    EXPECT_TRUE(monitor()->running);

    cursor = fromBottom(1, 20);
    panel->show();
    // Centred at 880 the 80-high pill would end at 920, past the screen, so it is lifted to 812
    // and ends 8 above the bottom.
    EXPECT_EQ(frame(), QRect(12, 900 - 88, 28, 80));
    EXPECT_EQ(monitorsMade, 2) << "a show again replaces the monitors";

    screens << QRectF(-1920, 0, 1920, 1080);
    panel->show();
    // The new screen's left edge is at -1920, so the pill goes to -1920 + 12.
    EXPECT_EQ(frame().x(), -1908);
}

TEST_F(SidePanelControllerTest, WithoutAScreenNothingShowsOrWatches)
{
    screens.clear();
    panel->show();
    // The panel object exists even with no screen; it is just not shown.
    EXPECT_TRUE(panel->panel());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->isWatchingPointer());
    EXPECT_FALSE(panel->isAutoHidePending());
}

TEST_F(SidePanelControllerTest, TheButtonsInOrder)
{
    panel->show();
    const auto &buttons = panel->view()->buttons();
    ASSERT_EQ(buttons.size(), 3);
    const QStringList labels{QStringLiteral("Rewrite"), QStringLiteral("Reply with audio"),
                             QStringLiteral("Reply with text")};
    const QStringList images{QStringLiteral("GlyphIcon"), QStringLiteral("VoiceIcon"), QStringLiteral("KeyboardIcon")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->accessibleName(), labels[i]);
        EXPECT_EQ(buttons[i]->image(), images[i]);
        // Buttons are 24 square and 26 apart, inset 2, so button 2 sits at y 54.
        EXPECT_EQ(buttons[i]->geometry(), QRect(2, 2 + 26 * i, 24, 24));
    }
}

TEST_F(SidePanelControllerTest, TheHoveredButtonsLabelShowsAfterAWhileBesideIt)
{
    panel->show();
    QEnterEvent enter(QPointF(12, 12), QPointF(12, 12), QPointF(frame().topLeft() + QPoint(14, 40)));
    QCoreApplication::sendEvent(panel->view()->buttons()[1], &enter);
    // Button 1 stands for the screenshotPopup action.
    EXPECT_EQ(panel->view()->hovered(), ShortcutAction::screenshotPopup);
    // The label appears after 1.5 seconds of hovering: it is still hidden at 1.4 and shown at 1.5.
    env.advance(1.4);
    EXPECT_FALSE(panel->tooltip().isShown());
    env.advance(0.1);
    ASSERT_TRUE(panel->tooltip().isShown());
    EXPECT_EQ(panel->tooltip().view()->text(), QStringLiteral("Reply with audio"));
    const QRect label = panel->tooltip().panel()->pillGeometry();
    // The label is as wide as its text, rounded up, plus 22 of padding.
    const int width = int(std::ceil(SidePanelTooltipView::textWidth(QStringLiteral("Reply with audio")))) + 22;
    // Centred on y 500 (bottom-left) = 400 (top-left), 8 right of the panel.
    EXPECT_EQ(label, QRect(48, 388, width, 24));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel->view()->buttons()[1], &leave);
    EXPECT_FALSE(panel->tooltip().isShown());

    // An index outside the buttons, or a hidden panel, shows nothing.
    panel->buttonHovered(7);
    env.advance(2);
    EXPECT_FALSE(panel->tooltip().isShown());
    panel->hide();
    panel->buttonHovered(0);
    env.advance(2);
    EXPECT_FALSE(panel->tooltip().isShown());
}

TEST_F(SidePanelControllerTest, PointerMovesNearThePanelKeepItAwayFromItHideIt)
{
    panel->show();
    env.advance(5);
    // The panel's right edge is 12 + 28 = 40, so this move lands 40 right of it and restarts the
    // countdown.
    monitor()->move(QPoint(40 + 40, 300));
    env.advance(5);
    EXPECT_TRUE(panel->isVisible()) << "the move restarted the countdown";
    // The countdown runs more than 5 and at most 6.1 seconds after the last nearby move.
    env.advance(1.1);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->isWatchingPointer()) << "no monitor once hidden";

    panel->show();
    // A move 60 right of the panel hides it at once.
    monitor()->move(QPoint(40 + 60, 300));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(SidePanelControllerTest, APressElsewhereHidesButNotOnThePanel)
{
    panel->show();
    monitor()->press(frame().center());
    EXPECT_TRUE(panel->isVisible());
    monitor()->press(QPoint(700, 400));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(SidePanelControllerTest, AChoiceYieldsOneActionAndHides)
{
    panel->show();
    QTest::mouseClick(panel->view()->buttons()[2], Qt::LeftButton, {}, QPoint(12, 12));
    std::vector<ShortcutAction> actions;
    EXPECT_EQ(drain(actions), 1);
    EXPECT_EQ(actions.front(), ShortcutAction::popupPrompt);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(SidePanelControllerTest, ThePointerOverThePanelHoldsItLeavingHidesItLater)
{
    panel->show();
    QEnterEvent enter(QPointF(14, 40), QPointF(14, 40), QPointF(frame().topLeft() + QPoint(14, 40)));
    QCoreApplication::sendEvent(panel->view(), &enter);
    // The pointer over the panel stops the countdown; leaving starts a 6 second one, checked at
    // 5.9 and 6.0.
    EXPECT_FALSE(panel->isAutoHidePending());
    env.advance(30);
    EXPECT_TRUE(panel->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel->view(), &leave);
    env.advance(5.9);
    EXPECT_TRUE(panel->isVisible());
    env.advance(0.1);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(SidePanelControllerTest, DestructionFinishesTheActions)
{
    panel->show();
    AsyncStream<ShortcutAction> actions = std::move(panel->actions());
    panel.reset();
    EXPECT_TRUE(actions.isFinished());
    // Destroying the controller finishes its action stream and cancels any timer it left waiting
    // on the clock.
    EXPECT_EQ(env.clock->pendingSleeps(), 0);
}
