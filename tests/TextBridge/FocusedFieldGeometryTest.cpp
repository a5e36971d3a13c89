#include "TextBridge/FocusedFieldGeometry.h"
#include "TextBridge/FocusedField.h"

#include <gtest/gtest.h>

using namespace solvane;
using R = AccessibleRole;

TEST(FocusedFieldGeometryTest, AnchorRules)
{
    const QRect window(0, 0, 1000, 800);
    const QRect caret(50, 60, 2, 18);
    struct Case
    {
        const char *name;
        std::optional<QRect> element;
        std::optional<QRect> caret;
        std::optional<QRect> window;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        {"one-line field uses its frame", QRect(10, 10, 300, 22), caret, window, QRect(10, 10, 300, 22)},
        {"field covering 95% uses the caret", QRect(0, 0, 950, 760), caret, window, caret},
        {"95% field without usable caret gives none", QRect(0, 0, 950, 760), QRect(1, 1, 2, 3), window, std::nullopt},
        {"field 20 wide uses the caret", QRect(10, 10, 20, 22), caret, window, caret},
        {"field 11 high uses the caret", QRect(10, 10, 200, 11), caret, window, caret},
        {"field 600 high uses the caret", QRect(10, 10, 300, 600), caret, window, caret},
        {"field exactly 400 high is usable", QRect(10, 10, 300, 400), caret, window, QRect(10, 10, 300, 400)},
        {"wide but short field does not fill the window", QRect(0, 0, 990, 100), caret, window, QRect(0, 0, 990, 100)},
        {"no window: frame rules only", QRect(0, 0, 950, 300), caret, std::nullopt, QRect(0, 0, 950, 300)},
        {"zero-width window never filled", QRect(0, 0, 950, 300), caret, QRect(0, 0, 0, 0), QRect(0, 0, 950, 300)},
        {"no frame, caret 4 high", std::nullopt, QRect(5, 5, 1, 4), window, QRect(5, 5, 1, 4)},
        {"nothing known", std::nullopt, std::nullopt, window, std::nullopt},
        // A scrolled text view reports all its text, far outside its window.
        {"frame clipped to its window", QRect(-905, 150, 1863, 300), caret, QRect(321, 100, 800, 600),
         QRect(321, 150, 637, 300)},
        {"clipped frame that fills the window uses the caret", QRect(-905, 0, 3000, 2000), caret, window, caret},
        {"frame wholly outside its window uses the caret", QRect(-905, 150, 600, 300), QRect(400, 160, 2, 18),
         QRect(321, 100, 800, 600), QRect(400, 160, 2, 18)},
        {"frame outside its window without a caret gives none", QRect(2000, 150, 600, 300), std::nullopt, window,
         std::nullopt},
        // Select-all in a horizontally scrolled view: the range runs past the window's right edge.
        {"selection past the right edge is cut at it", std::nullopt, QRect(900, 60, 449, 18), window,
         QRect(900, 60, 100, 18)},
        {"caret beyond the right edge sits on it", std::nullopt, QRect(1349, 60, 0, 18), window, QRect(1000, 60, 0, 18)},
        {"caret left of the window sits on its left edge", std::nullopt, QRect(-40, 60, 2, 18), QRect(100, 0, 500, 400),
         QRect(100, 60, 0, 18)},
        {"caret half below the window keeps its visible part", std::nullopt, QRect(50, 790, 2, 20), window,
         QRect(50, 790, 2, 10)},
        {"caret scrolled out below the window gives none", std::nullopt, QRect(50, 900, 2, 18), window, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FocusedFieldGeometry::anchor(c.element, c.caret, c.window), c.expected) << c.name;
}

// The field's own frame, where the field icon goes: any usable height, but
// never the whole window (then the caret stands in for it).
TEST(FocusedFieldGeometryTest, FieldFrameRules)
{
    const QRect window(0, 0, 1000, 800);
    struct Case
    {
        const char *name;
        std::optional<QRect> element;
        std::optional<QRect> window;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        {"one-line field", QRect(10, 10, 300, 22), window, QRect(10, 10, 300, 22)},
        {"text area taller than an anchor may be", QRect(2, 72, 638, 425), QRect(0, 20, 642, 505), QRect(2, 72, 638, 425)},
        {"text area that is the whole window", QRect(0, 47, 690, 463), QRect(0, 0, 690, 510), std::nullopt},
        {"clipped to its window", QRect(-905, 150, 1863, 300), QRect(321, 100, 800, 600), QRect(321, 150, 637, 300)},
        {"wholly outside its window", QRect(2000, 150, 600, 300), window, std::nullopt},
        {"too narrow", QRect(10, 10, 20, 300), window, std::nullopt},
        {"no window known", QRect(0, 0, 950, 760), std::nullopt, QRect(0, 0, 950, 760)},
        {"no frame", std::nullopt, window, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FocusedFieldGeometry::fieldFrame(c.element, c.window), c.expected) << c.name;
}

TEST(FocusedFieldGeometryTest, ToolbarWalkStopsAtPagesAndWindows)
{
    EXPECT_TRUE(FocusedFieldGeometry::isInToolbar({R::panel, R::toolBar, R::frame}));
    EXPECT_FALSE(FocusedFieldGeometry::isInToolbar({R::section, R::documentWeb, R::toolBar, R::frame}));
    EXPECT_FALSE(FocusedFieldGeometry::isInToolbar({R::panel, R::frame, R::toolBar}));
    EXPECT_FALSE(FocusedFieldGeometry::isInToolbar({}));
}

TEST(FocusedFieldGeometryTest, ABlockBelongsToTheNearestTextInsideItsWindow)
{
    // A paragraph in a table cell of a document; a paragraph in a web rich editor.
    EXPECT_EQ(FocusedFieldGeometry::enclosingText({R::tableCell, R::table, R::documentText, R::scrollPane, R::frame}), 2);
    EXPECT_EQ(FocusedFieldGeometry::enclosingText({R::entry, R::section, R::documentWeb, R::frame}), 0);
    // Nothing to belong to below the window.
    EXPECT_EQ(FocusedFieldGeometry::enclosingText({R::panel, R::dialog, R::documentText}), std::nullopt);
    EXPECT_EQ(FocusedFieldGeometry::enclosingText({}), std::nullopt);
}

TEST(FocusedFieldGeometryTest, WritingSurfaces)
{
    const AccessibleStates editable{AccessibleState::editable};
    EXPECT_TRUE(FocusedFieldGeometry::isWritingSurface(R::text, {}));
    EXPECT_TRUE(FocusedFieldGeometry::isWritingSurface(R::entry, {}));
    EXPECT_TRUE(FocusedFieldGeometry::isWritingSurface(R::section, editable)); // contenteditable
    EXPECT_FALSE(FocusedFieldGeometry::isWritingSurface(R::passwordText, editable));
    EXPECT_FALSE(FocusedFieldGeometry::isWritingSurface(R::pushButton, {}));
    EXPECT_FALSE(FocusedFieldGeometry::isWritingSurface(
        R::paragraph, AccessibleStates{AccessibleState::editable, AccessibleState::readOnly}));
}

TEST(FocusedFieldDisplayAnchorTest, AbovePanelsStayInsideTheWindow)
{
    struct Case
    {
        const char *what;
        QRect anchor;
        std::optional<QRect> window;
        QPointF expected;
        // The height of the line under the point: what of the anchor is below it.
        qreal lineHeight;
    };
    const Case cases[] = {
        {"room above", QRect(100, 300, 400, 200), QRect(0, 0, 800, 600), QPointF(100, 300), 200},
        {"exactly enough room", QRect(100, 56, 400, 200), QRect(0, 20, 800, 600), QPointF(100, 56), 200},
        {"field under the menu bar", QRect(100, 60, 400, 200), QRect(0, 30, 800, 600), QPointF(100, 60 + 8 + 28 + 8),
         200 - 8 - 28 - 8},
        {"caret under the menu bar", QRect(100, 60, 2, 17), QRect(0, 30, 800, 600), QPointF(100, 60 + 8 + 28 + 8), 0},
        {"no window known", QRect(100, 10, 400, 200), std::nullopt, QPointF(100, 10), 200},
    };
    for (const Case &c : cases) {
        const FocusedField field{c.anchor, c.window, true, std::nullopt, std::nullopt};
        const ScreenAnchor at = field.displayAnchor(28, 8);
        EXPECT_EQ(at.point, c.expected) << c.what;
        EXPECT_EQ(at.lineHeight, c.lineHeight) << c.what;
    }
}
