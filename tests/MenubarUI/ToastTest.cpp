/*
 * Checks the toast card stack from four sides: the pure placement rule ToastPanel::origin, the
 * panel that shows one card at a time, the view's line wrapping, and the presenter that caps how
 * many toasts are on screen and queues the rest. The panel and presenter tests move time only
 * through TestClock::advance, so each expiry lands on an exact instant and no real timer runs. The
 * panel gets a fixed list of screens through DesktopScreens, so placement does not depend on the
 * machine running the tests.
 */
#include "MenubarUI/ToastPanel.h"
#include "MenubarUI/ToastPresenter.h"
#include "MenubarUI/ToastView.h"

#include "Foundation/TestClock.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::MenubarUI;

namespace {

// One placement case: the icon's rectangle, the screen frame to clamp into (none means no
// clamping), and the top-left corner the 320 by 52 card must get; name becomes the test's suffix.
struct OriginCase
{
    const char *name;
    QRect icon;
    std::optional<QRect> frame;
    QPoint expected;
};

class ToastOriginTest : public ::testing::TestWithParam<OriginCase>
{
};

TEST_P(ToastOriginTest, HangsUnderTheIconInsideTheScreen)
{
    const auto &c = GetParam();
    EXPECT_EQ(ToastPanel::origin(c.icon, QSize(320, 52), c.frame), c.expected);
}

const QRect screen(0, 0, 1280, 800);
// Worked numbers for a 320 by 52 card: an icon at x 600, 24 wide, has its centre at 612, so the
// card starts at 612 - 160 = 452, and y 30 is the icon's bottom 24 plus a 6 pixel gap. Near the
// right edge the centred x 1102 would end at 1422, so it is pulled back to 1280 - 320 - 8 = 952;
// near the left it would start at -144 and is pushed to 8. An icon at the bottom puts the card
// above it: 776 - 6 - 52 = 718.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToastOriginTest,
    ::testing::Values(OriginCase{"centredUnderTheIcon", QRect(600, 0, 24, 24), screen, QPoint(612 - 160, 30)},
                      OriginCase{"rightEdgeKeepsEightPixels", QRect(1250, 0, 24, 24), screen, QPoint(1280 - 320 - 8, 30)},
                      OriginCase{"leftEdgeKeepsEightPixels", QRect(4, 0, 24, 24), screen, QPoint(8, 30)},
                      OriginCase{"panelAtTheBottomPutsTheCardAbove", QRect(600, 776, 24, 24), screen, QPoint(452, 776 - 6 - 52)},
                      OriginCase{"noScreenLeavesItUnclamped", QRect(1250, 0, 24, 24), std::nullopt, QPoint(1262 - 160, 30)}),
    [](const auto &info) { return std::string(info.param.name); });

class ToastPanelTest : public ::testing::Test
{
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    // The primary screen, and a second one to its right whose panel takes
    // its top 40 pixels.
    QList<ScreenArea> screens{{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)},
                              {QRect(1280, 0, 1000, 700), QRect(1280, 40, 1000, 660)}};
    // The lambda captures this and reads the screens member when called, so the panel sees the
    // fixture's list rather than a copy made at construction.
    ToastPanel panel{clock, DesktopScreens{[this] { return screens; }, nullptr}};
};

TEST_F(ToastPanelTest, TheCardGoesOnTheScreenOfTheIconElseTheTopRightOfThePrimary)
{
    // An icon near the second screen's right edge: the card stays inside
    // that screen's work area.
    panel.show(Toast(ToastSeverity::info, "second screen"), QRect(2260, 8, 24, 24), seconds(4));
    const QRect onSecond = panel.window()->geometry();
    // The second screen's work area ends at x 1280 + 1000 = 2280 and the card keeps screenInset
    // from it; QRect::right() is one less than the edge, hence the + 1.
    EXPECT_EQ(onSecond.right() + 1, 2280 - ToastPanel::screenInset);
    EXPECT_GE(onSecond.left(), 1280);
    // No icon: the top right of the primary screen.
    panel.show(Toast(ToastSeverity::info, "no icon"), std::nullopt, seconds(4));
    const QRect onPrimary = panel.window()->geometry();
    EXPECT_EQ(onPrimary.right() + 1, 1280 - ToastPanel::screenInset);
    EXPECT_EQ(onPrimary.top(), ToastPanel::screenInset);
    // An icon on no screen: placed by the primary one's work area.
    panel.show(Toast(ToastSeverity::info, "off screen"), QRect(5000, 8, 24, 24), seconds(4));
    EXPECT_LE(panel.window()->geometry().right() + 1, 1280 - ToastPanel::screenInset);
}

TEST_F(ToastPanelTest, ANewToastReplacesTheOldOneAndGetsItsFullTime)
{
    // Timeline: the first toast, shown at 0, would end at 4; the second, shown at 3, gets its own
    // 4 seconds and ends at 7. At 4.5 only the first's time is up, so the card must still show; at
    // 7 it hides.
    panel.show(Toast(ToastSeverity::info, "first"), QRect(600, 0, 24, 24), seconds(4));
    EXPECT_TRUE(panel.isVisible());
    clock->advance(seconds(3));
    panel.show(Toast(ToastSeverity::error, "second"), QRect(600, 0, 24, 24), seconds(4));
    EXPECT_EQ(panel.view()->toast().message, "second");
    clock->advance(seconds(1.5)); // the first toast's time is up: it must not hide the second
    EXPECT_TRUE(panel.isVisible());
    clock->advance(seconds(2.5));
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(ToastPanelTest, AClickOnTheCardHidesItAndItsTimerThenDoesNothing)
{
    panel.show(Toast(ToastSeverity::success, "Saved"), std::nullopt, seconds(4));
    // After the click, the old 4 second timer must not hide the next toast; that is checked 5
    // seconds into a 10 second one.
    QTest::mouseClick(panel.view(), Qt::LeftButton, {}, QPoint(40, 26));
    EXPECT_FALSE(panel.isVisible());
    panel.show(Toast(ToastSeverity::info, "again"), std::nullopt, seconds(10));
    clock->advance(seconds(5));
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(ToastPanelTest, TheActionRunsBeforeTheCardHides)
{
    bool visibleDuringHandler = false;
    panel.show(Toast(ToastSeverity::warning, "Limit", ToastAction{"Upgrade", [&] { visibleDuringHandler = panel.isVisible(); }}),
               std::nullopt, seconds(4));
    ASSERT_NE(panel.view()->actionButton(), nullptr);
    // The handler records visibility at the moment it runs, so true proves it ran before the panel
    // hid.
    panel.view()->actionButton()->click();
    EXPECT_TRUE(visibleDuringHandler);
    EXPECT_FALSE(panel.isVisible());
}

TEST(ToastViewTest, LongMessagesShowTwoLinesTheSecondElided)
{
    // Sixty repetitions give a message far longer than two lines; visibleLines returns only the
    // lines drawn, the second ending in the elision character, while a short message stays one
    // unchanged line.
    ToastView view(Toast(ToastSeverity::info, QString("word ").repeated(60)), {});
    const QStringList lines = view.visibleLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    ToastView shortView(Toast(ToastSeverity::info, "Saved"), {});
    EXPECT_EQ(shortView.visibleLines(), QStringList{"Saved"});
}

TEST(ToastPresenterTest, ACapBelowOneActsAsOne)
{
    auto clock = std::make_shared<TestClock>();
    // A cap of 0 is treated as 1: of two toasts one is on screen and one waits.
    ToastPresenter presenter(0, clock);
    presenter.present(Toast(ToastSeverity::info, "a"), seconds(4));
    presenter.present(Toast(ToastSeverity::info, "b"), seconds(4));
    EXPECT_EQ(presenter.queue().size(), 1);
    EXPECT_EQ(presenter.pendingCount(), 1);
}

TEST(ToastPresenterTest, AWaitingToastIsShownWithItsOwnFullTime)
{
    auto clock = std::make_shared<TestClock>();
    ToastPresenter presenter(2, clock);
    const Toast a(ToastSeverity::info, "a"), b(ToastSeverity::info, "b"), c(ToastSeverity::info, "c");
    // With a cap of 2, a (4 s) and b (10 s) are shown at time 0 and c (3 s) waits.
    presenter.present(a, seconds(4));
    presenter.present(b, seconds(10));
    presenter.present(c, seconds(3));
    ASSERT_EQ(presenter.queue().size(), 2);
    EXPECT_EQ(presenter.pendingCount(), 1);

    // Dismissing a toast that is still waiting leaves it waiting rather than removing it.
    presenter.dismiss(c.id); // still waiting: stays waiting
    EXPECT_EQ(presenter.pendingCount(), 1);

    clock->advance(seconds(2));
    // At 2 s a leaves and c takes its place at the back; c's 3 s count from now, so it is still
    // there at 4.9 s and gone at 5 s, leaving b, whose 10 s run until 10 s.
    presenter.dismiss(a.id);
    ASSERT_EQ(presenter.queue().size(), 2);
    EXPECT_EQ(presenter.queue().last().id, c.id);
    clock->advance(seconds(2.9));
    EXPECT_EQ(presenter.queue().size(), 2);
    clock->advance(seconds(0.1));
    ASSERT_EQ(presenter.queue().size(), 1);
    EXPECT_EQ(presenter.queue().first().id, b.id);
}

} // namespace
