// Where pills go. The cases are those of a 1440 x 900 screen whose usable
// area starts under a 25-px bar at the top, written in the screen's
// top-left coordinates.
#include "Popup/PopupMetrics.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

// The usable area runs from y = 25 down to 900, so its height is 875.
const QRectF visible(0, 25, 1440, 875);

struct OriginCase
{
    const char *name;
    std::optional<QPointF> anchor;
    QSizeF size;
    QPointF origin;
};

TEST(PopupMetricsTest, OriginForAnAnchorOrNone)
{
    // Worked values: centred x = (1440 − 250) / 2 = 595 and y = 25 + 12 = 37. Above an anchor at
    // 500, y = 500 − 8 − 36 = 456. Near the right, x is capped at 1440 − 250 = 1190. Below the
    // area, y is capped at 900 − 36 = 864. Too wide with no anchor, x = (1440 − 1600) / 2 = −80.
    // Too tall, y = 900 − 1000 = −100.
    const std::vector<OriginCase> cases{
        {"no anchor: centred, 12 below the top", std::nullopt, {250, 36}, {595, 37}},
        {"anchor near the right edge", QPointF(1400, 800), {250, 36}, {1190, 756}},
        {"anchor left of and above the area", QPointF(-20, 30), {250, 36}, {0, 25}},
        {"bottom edge 8 above the anchor", QPointF(300, 500), {250, 36}, {300, 456}},
        {"anchor below the area", QPointF(300, 990), {250, 36}, {300, 864}},
        {"wider than the area", QPointF(700, 500), {1600, 36}, {0, 456}},
        {"wider than the area, no anchor", std::nullopt, {1600, 36}, {-80, 37}},
        {"taller than the area: bottom edges meet", QPointF(100, 400), {250, 1000}, {100, -100}},
    };
    for (const OriginCase &c : cases)
        EXPECT_EQ(PopupMetrics::origin(c.anchor, visible, c.size), c.origin) << c.name;
}

TEST(PopupMetricsTest, ClampKeepsARectangleInsideLessTheMargin)
{
    struct Case
    {
        const char *name;
        QPointF origin;
        QSizeF size;
        QPointF expected;
    };
    const QRectF bounds(0, 0, 1000, 800);
    // With a margin of 10, the right limit is 1000 − 10 − 200 = 790 and the bottom limit is 800 −
    // 10 − 50 = 740. A rectangle larger than the bounds gets the left and top margins, 10,10.
    const std::vector<Case> cases{
        {"inside stays", {100, 100}, {200, 50}, {100, 100}},
        {"past the right and bottom", {950, 790}, {200, 50}, {790, 740}},
        {"past the left and top", {-40, -5}, {200, 50}, {10, 10}},
        {"larger than the bounds meets the left and top", {300, 300}, {1200, 900}, {10, 10}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PopupAnchor::clamp(c.origin, c.size, bounds, 10), c.expected) << c.name;
}

} // namespace
