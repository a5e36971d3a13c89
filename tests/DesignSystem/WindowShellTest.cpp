/*
 * Tests the window shell's layout and painting, the title block's type metrics and wrapping, and
 * the app logo tile. Layout checks read child geometry after show(). Painting checks go through
 * the local render helper, which applies an appearance palette and renders into a transparent
 * image, so any pixel the widgets leave unpainted reads as alpha 0. Most sizes are compared
 * against DSMetric constants, but the content top of 74 and the corner probe points are fixed
 * numbers.
 */
#include "DesignSystem/AppLogo.h"
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/TitleBlock.h"
#include "DesignSystem/WindowShell.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtMath>
#include <gtest/gtest.h>

using namespace solvane;

namespace {
// Renders the widget and its children into a fresh image under the given appearance's palette, so
// palette roles resolve for that appearance.
QImage render(QWidget &widget, Appearance appearance)
{
    widget.setPalette(DSAppearance::palette(appearance));
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from transparent, and passing DrawChildren without DrawWindowBackground, means only
    // what the paint code draws lands in the image; the automatic background fill is skipped, so
    // the corner checks see real gaps.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
} // namespace

TEST(WindowShellTest, ContentStartsBelowTheHeaderBandInsideThePadding)
{
    auto *content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    WindowShell shell(content);
    shell.resize(480, 600);
    shell.show();

    // The content rect is inset by this pad on the left, right and bottom, while its top is the
    // fixed 74 below.
    const int pad = int(DSMetric::windowPadding);
    EXPECT_EQ(shell.headerRect().top(), 0);
    EXPECT_EQ(shell.headerRect().height(), int(DSMetric::titlebarHeight));
    EXPECT_EQ(shell.headerRect().center().x(), shell.rect().center().x());
    // With a pad of 20, for example, this would expect QRect(20, 74, 440, 506): the width is 480 -
    // 40 and the height is 600 - 74 - 20.
    EXPECT_EQ(content->geometry(), QRect(pad, 74, 480 - 2 * pad, 600 - 74 - pad));

    // Content of a fixed size is centred in the area left to it.
    auto *fixed = new QWidget;
    // A fixed size cannot stretch to fill the area, so the shell has to place it; this check
    // compares its centre with the centre of the area.
    fixed->setFixedSize(100, 50);
    WindowShell centred(fixed);
    centred.resize(480, 600);
    centred.show();
    EXPECT_EQ(fixed->geometry().center(), centred.contentArea().center());
}

TEST(WindowShellTest, BodyFollowsTheAppearanceWithRoundedCorners)
{
    // With no content at all the shell still paints its rounded body.
    WindowShell shell(nullptr);
    shell.resize(300, 200);
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QImage image = render(shell, appearance);
        // The point (150, 150) lies well inside the body, so it must be exactly the neutral0
        // colour resolved for each appearance.
        EXPECT_EQ(image.pixelColor(150, 150), DSColor::neutral0.resolve(appearance));
        // Outside the radius-15 corner nothing is drawn; just inside it is.
        EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
        // (298, 198) lies just inside the last pixel (299, 199), which puts it outside the
        // bottom-right curve.
        EXPECT_EQ(image.pixelColor(298, 198).alpha(), 0);
        EXPECT_EQ(image.pixelColor(8, 8).alpha(), 255);
    }
}

TEST(TitleBlockTest, TrackingAndLineSpacingFollowTheSizes)
{
    struct Case
    {
        qreal titleSize;
        qreal subtitleSize;
        qreal tracking;
        qreal lineSpacing;
    };
    // The title and subtitle sizes change together in every case: 32/16 and 40/20 expect -0.32
    // tracking and 6 spacing, while 31.5/15 and 24/13 expect -0.24 and 5. These cases alone do not
    // show which of the two sizes picks the values.
    const Case cases[] = {{32, 16, -0.32, 6}, {40, 20, -0.32, 6}, {31.5, 15, -0.24, 5}, {24, 13, -0.24, 5}};
    for (const Case &c : cases) {
        TitleBlock block(QStringLiteral("Title"), QStringLiteral("Subtitle"), c.titleSize, c.subtitleSize);
        // Fonts keep spacing in 1/64 steps.
        EXPECT_NEAR(block.titleFont().letterSpacing(), c.tracking, 1.0 / 64) << c.titleSize;
        // Absolute spacing means the tracking is in pixels and not a percentage of the glyph
        // advance.
        EXPECT_EQ(block.titleFont().letterSpacingType(), QFont::AbsoluteSpacing);
        EXPECT_DOUBLE_EQ(block.subtitleLineSpacing(), c.lineSpacing) << c.subtitleSize;
    }
}

TEST(TitleBlockTest, ColumnIsFormWideAndWrapsWithoutCutting)
{
    TitleBlock alone(QStringLiteral("Check your email"), std::nullopt, 32, 16);
    // The block reports the form width as its width whatever the text.
    EXPECT_EQ(alone.sizeHint().width(), int(DSMetric::formWidth));
    const qreal oneLine = alone.titleHeight();
    // One pixel of slack allows the title height to be a rounded font height.
    EXPECT_GE(oneLine, QFontMetricsF(alone.titleFont()).height() - 1);
    // No subtitle: the title alone, no gap under it.
    EXPECT_EQ(alone.sizeHint().height(), qCeil(oneLine));

    TitleBlock both(QStringLiteral("Check your email"), QStringLiteral("We sent a code."), 32, 16);
    const qreal subtitleLine = QFontMetricsF(both.subtitleFont()).height();
    EXPECT_NEAR(both.subtitleHeight(), subtitleLine, 1.0);
    // The height is the ceiling of the summed fractional heights, so rounding happens once and no
    // line is cut off.
    EXPECT_EQ(both.sizeHint().height(), qCeil(oneLine + TitleBlock::spacing + both.subtitleHeight()));

    // A long title wraps onto several lines and keeps all their height.
    TitleBlock wrapped(QStringLiteral("Tell us a little about how you like to write at work"), std::nullopt, 32,
                       16);
    // 1.8 instead of 2 leaves slack for a two-line title whose second line is slightly shorter in
    // height.
    EXPECT_GT(wrapped.titleHeight(), 1.8 * oneLine);
    EXPECT_EQ(wrapped.sizeHint().width(), int(DSMetric::formWidth));

    // Subtitle lines are spaced apart by the line spacing.
    TitleBlock paragraph(QStringLiteral("T"),
                         QStringLiteral("A longer paragraph under the heading that needs two or three lines "
                                        "to fit inside the form's width at this size."),
                         32, 16);
    // Inverts h = n*L + (n-1)*6 to n = (h+6)/(L+6). For example, with a line height L of 20 and
    // three lines, h = 72 and (72+6)/(20+6) = 3.
    const int lines = qRound((paragraph.subtitleHeight() + 6) / (subtitleLine + 6));
    ASSERT_GE(lines, 2);
    EXPECT_NEAR(paragraph.subtitleHeight(), lines * subtitleLine + (lines - 1) * 6, 1.5);
}

TEST(AppLogoTest, TileIsTheLogoSizeAndLooksTheSameInBothAppearances)
{
    // In a plate, so the shadow drawn around the tile is rendered too.
    QWidget plate;
    plate.resize(80, 80);
    auto *logo = new AppLogo(&plate);
    // The offset of 13 leaves room in the 80x80 plate for the shadow around the tile.
    logo->move(13, 13);
    plate.show();
    EXPECT_EQ(logo->size(), QSize(int(DSMetric::logoSize), int(DSMetric::logoSize)));
    const QImage light = render(plate, Appearance::Light);
    const QImage dark = render(plate, Appearance::Dark);
    // Identical images show that the logo takes nothing from the palette.
    EXPECT_EQ(light, dark);
    // A point 27 px right of and 4 px below the logo origin, inside the tile near its top edge,
    // must be exactly the tile colour.
    EXPECT_EQ(light.pixelColor(13 + 27, 13 + 4), AppLogo::tile);
    // A faint shadow below the tile, nothing far outside it.
    const QColor below = light.pixelColor(13 + 27, 13 + 55);
    // The shadow must be visible here but faint, below 40 alpha.
    EXPECT_GT(below.alpha(), 0);
    EXPECT_LT(below.alpha(), 40);
    EXPECT_EQ(light.pixelColor(2, 2).alpha(), 0);
    // The mark is drawn: some near-black ink in the middle of the tile.
    int inked = 0;
    // Counts dark pixels in the 30x30 square from (25,25) to (54,54); more than 40 shows the mark
    // was drawn.
    for (int y = 25; y < 55; ++y)
        for (int x = 25; x < 55; ++x)
            inked += light.pixelColor(x, y).lightness() < 60;
    EXPECT_GT(inked, 40);
}
