// The pure placement rules, in bottom-left screen coordinates.
#include "SidePanel/FieldIconGeometry.h"
#include "SidePanel/SidePanelGeometry.h"

#include <gtest/gtest.h>

using namespace solvane;

// The collapsed pill goes outside the field, never over its text or caret,
// where it has room to widen without covering them either: left of its
// top-left corner, else right of the field; else over or under its window,
// never over the window's own bars; nowhere when the window fills the
// screen.
TEST(FieldIconGeometryTest, ThePillGoesBesideTheFieldNeverOverIt)
{
    const QRectF screen(0, 0, 1600, 1000);
    const std::optional<QRectF> none;
    const struct
    {
        const char *name;
        QRectF box;
        std::optional<QRectF> window;
        QRectF screen;
        std::optional<QPointF> pill; // its top-left corner
    } cases[] = {
        {"room on the left", QRectF(300, 200, 300, 30), none, screen, QPointF(266, 200)},
        {"room on the left, in its window", QRectF(300, 200, 300, 30), QRectF(250, 100, 500, 400), screen,
         QPointF(266, 200)},
        {"a tiny one-line entry", QRectF(300, 300, 40, 16), none, screen, QPointF(266, 300)},
        {"just room on the left for it widened", QRectF(236, 200, 300, 30), none, screen, QPointF(202, 200)},
        {"one pixel short on the left for it widened: on the right", QRectF(235, 200, 300, 30), none, screen,
         QPointF(539, 200)},
        {"room for it on the left, not widened: on the right", QRectF(34, 200, 300, 30), none, screen,
         QPointF(338, 200)},
        {"at the screen's left edge: on the right", QRectF(0, 200, 700, 500), QRectF(0, 150, 700, 600), screen,
         QPointF(704, 200)},
        {"just room on the right for it widened", QRectF(0, 200, 1364, 30), none, screen, QPointF(1368, 200)},
        {"one pixel short on the right for it widened: over it", QRectF(0, 200, 1365, 30), none, screen,
         QPointF(0, 166)},
        {"no room on either side for it widened: over its window", QRectF(100, 300, 1300, 30),
         QRectF(50, 200, 1400, 400), screen, QPointF(100, 166)},
        {"as wide as the screen: over its window", QRectF(0, 200, 1600, 500), QRectF(0, 150, 1600, 600), screen,
         QPointF(0, 116)},
        {"as wide as the screen, its window at the top: under the window", QRectF(0, 60, 1600, 500),
         QRectF(0, 0, 1600, 700), screen, QPointF(0, 704)},
        {"its window filling the screen", QRectF(0, 60, 1600, 900), screen, screen, std::nullopt},
        {"all of the screen", screen, none, screen, std::nullopt},
        {"its top above the screen", QRectF(300, -50, 300, 400), none, screen, QPointF(266, 0)},
        {"its top near the screen's bottom", QRectF(300, 990, 300, 400), none, screen, QPointF(266, 970)},
        {"on a second screen, at its left edge", QRectF(1600, 100, 500, 300), none, QRectF(1600, 0, 1280, 800),
         QPointF(2104, 100)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto spot = FieldIconGeometry::beside(c.box, c.window, c.screen);
        ASSERT_EQ(spot.has_value(), c.pill.has_value());
        if (!spot)
            continue;
        const QRectF pill = spot->adjusted(FieldIconGeometry::inset, FieldIconGeometry::inset,
                                           -FieldIconGeometry::inset, -FieldIconGeometry::inset);
        EXPECT_EQ(pill, QRectF(*c.pill, QSizeF(30, 30)));
        EXPECT_FALSE(pill.intersects(c.box)) << "over the field";
        EXPECT_TRUE(c.screen.contains(pill)) << "off the screen";
    }
}

// Widened under the pointer, the pill spreads away from the field: to the
// left from its left, to the right from its right or from over or under it,
// the other way where the screen ends first. It stays over all of the
// collapsed frame, where the pointer is; none when either way covers the
// field (an icon dragged next to it).
TEST(FieldIconGeometryTest, TheWidenedPillSpreadsAwayFromTheField)
{
    const QRectF screen(0, 0, 1600, 1000);
    const struct
    {
        const char *name;
        QRectF collapsed;
        QRectF box;
        std::optional<QRectF> widened;
    } cases[] = {
        {"left of the field", QRectF(257, 191, 48, 48), QRectF(300, 200, 300, 30), QRectF(55, 189, 250, 52)},
        {"right of the field", QRectF(595, 191, 48, 48), QRectF(300, 200, 300, 30), QRectF(595, 189, 250, 52)},
        {"over the field", QRectF(291, 157, 48, 48), QRectF(300, 200, 300, 30), QRectF(291, 155, 250, 52)},
        {"under the field", QRectF(291, 225, 48, 48), QRectF(300, 200, 300, 30), QRectF(291, 223, 250, 52)},
        {"over the field at the screen's right edge", QRectF(1561, 157, 48, 48), QRectF(1500, 200, 100, 30),
         QRectF(1359, 155, 250, 52)},
        {"left of the field at the screen's top", QRectF(257, -9, 48, 48), QRectF(300, 0, 300, 30),
         QRectF(55, -9, 250, 52)},
        {"right of the field at the screen's bottom", QRectF(595, 961, 48, 48), QRectF(300, 970, 300, 30),
         QRectF(595, 957, 250, 52)},
        {"left of the field, the screen ending there", QRectF(57, 191, 48, 48), QRectF(100, 200, 300, 30),
         std::nullopt},
        {"right of the field, the screen ending there", QRectF(1555, 191, 48, 48), QRectF(0, 200, 1560, 300),
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto widened = FieldIconGeometry::widened(c.collapsed, c.box, screen);
        ASSERT_EQ(widened.has_value(), c.widened.has_value());
        if (!widened)
            continue;
        EXPECT_EQ(*widened, *c.widened);
        const QRectF pill = widened->adjusted(FieldIconGeometry::inset, FieldIconGeometry::inset,
                                              -FieldIconGeometry::inset, -FieldIconGeometry::inset);
        EXPECT_FALSE(pill.intersects(c.box)) << "over the field";
        EXPECT_TRUE(screen.contains(pill)) << "off the screen";
        EXPECT_TRUE(widened->contains(c.collapsed)) << "off the spot the pointer is on";
    }
}

TEST(FieldIconGeometryTest, ResizingKeepsTheLeftEdgeAndTheVerticalCentre)
{
    const QRectF collapsed(91, 791, 48, 48);
    const QRectF expanded = FieldIconGeometry::resized(collapsed, FieldIconGeometry::expandedSize);
    EXPECT_EQ(expanded, QRectF(91, 789, 250, 52));
    EXPECT_EQ(FieldIconGeometry::resized(expanded, FieldIconGeometry::collapsedSize), collapsed);
}

TEST(FieldIconGeometryTest, LayoutOfBothStates)
{
    const auto collapsed = FieldIconGeometry::layout(FieldIconGeometry::collapsedSize);
    EXPECT_EQ(collapsed.pill, QRectF(9, 9, 30, 30));
    EXPECT_EQ(collapsed.radius, 15);
    EXPECT_EQ(collapsed.icon, QRectF(7, 7, 16, 16));

    const auto expanded = FieldIconGeometry::layout(FieldIconGeometry::expandedSize);
    EXPECT_EQ(expanded.pill, QRectF(9, 9, 232, 34));
    EXPECT_EQ(expanded.radius, 17);
    EXPECT_EQ(expanded.voice, QRectF(6, 6, 22, 22));
    EXPECT_EQ(expanded.ask, QRectF(34, 0, 194, 34));

    // A pill too small for the ask button gives it no width, never less.
    EXPECT_EQ(FieldIconGeometry::layout(QSizeF(30, 30)).ask.width(), 0);
}

struct PanelCase
{
    const char *name;
    qreal pointerY;
    QRectF frame;
};

class SidePanelFrameTest : public ::testing::TestWithParam<PanelCase>
{
};

TEST_P(SidePanelFrameTest, LevelWithThePointerInsideTheScreen)
{
    EXPECT_EQ(SidePanelGeometry::panelFrame(QRectF(0, 0, 1440, 900), GetParam().pointerY), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(Placement, SidePanelFrameTest,
                         ::testing::Values(PanelCase{"middle", 500, QRectF(12, 460, 28, 80)},
                                           PanelCase{"nearTheBottom", 20, QRectF(12, 8, 28, 80)},
                                           PanelCase{"nearTheTop", 890, QRectF(12, 812, 28, 80)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SidePanelGeometryTest, TheLeftmostScreenCarriesThePanel)
{
    const QList<QRectF> screens{QRectF(0, 0, 1440, 900), QRectF(-1920, 0, 1920, 1080)};
    const auto index = SidePanelGeometry::leftmost(screens);
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, 1);
    EXPECT_EQ(SidePanelGeometry::panelFrame(screens[*index], 500).x(), -1908);
    // A tie goes to the earlier screen; no screen, no panel.
    EXPECT_EQ(SidePanelGeometry::leftmost({QRectF(0, 0, 10, 10), QRectF(0, 20, 10, 10)}), 0);
    EXPECT_FALSE(SidePanelGeometry::leftmost({}));
    // A screen too low for the margins puts the panel at its bottom margin.
    EXPECT_EQ(SidePanelGeometry::panelFrame(QRectF(0, 100, 800, 60), 130).y(), 108);
}

TEST(SidePanelGeometryTest, TooltipBesideTheHoveredButton)
{
    const QRectF panel(12, 460, 28, 80);
    const qreal centre = SidePanelGeometry::buttonCentreY(panel, 1);
    EXPECT_EQ(centre, 500);
    const QSizeF size = SidePanelGeometry::tooltipSize(100, 2);
    EXPECT_EQ(size, QSizeF(122, 24));
    EXPECT_EQ(SidePanelGeometry::tooltipSize(99.2, 2), QSizeF(122, 24)) << "the text width is rounded up";
    const QRectF frame = SidePanelGeometry::tooltipFrame(size, centre, panel, QRectF(0, 0, 1440, 900));
    EXPECT_EQ(frame, QRectF(48, 488, 122, 24));
    // Kept inside the screen, and at its bottom when the screen is too low.
    EXPECT_EQ(SidePanelGeometry::tooltipFrame(size, 5, panel, QRectF(0, 0, 1440, 900)).y(), 0);
    EXPECT_EQ(SidePanelGeometry::tooltipFrame(size, 899, panel, QRectF(0, 0, 1440, 900)).y(), 876);
    EXPECT_EQ(SidePanelGeometry::tooltipFrame(size, 50, panel, QRectF(0, 40, 100, 10)).y(), 40);
    EXPECT_EQ(SidePanelGeometry::tooltipFrame(size, -50, panel, std::nullopt).y(), -62);
}

TEST(SidePanelGeometryTest, ThePointerKeepsThePanelWithin48ToItsRight)
{
    const QRectF panel(12, 460, 28, 80);
    EXPECT_TRUE(SidePanelGeometry::keepsPanel(panel, 40 + 40));
    EXPECT_TRUE(SidePanelGeometry::keepsPanel(panel, 40 + 48));
    EXPECT_FALSE(SidePanelGeometry::keepsPanel(panel, 40 + 60));
}
