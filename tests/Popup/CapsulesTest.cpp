// The small pill views: their formulas, sizes and what assistive technology
// hears.
#include "DesignSystem/DSColor.h"
#include "DesignSystem/ShapeButton.h"
#include "Popup/LimitPill.h"
#include "Popup/MessageCapsule.h"
#include "Popup/PillReveal.h"
#include "Popup/PulsingDots.h"
#include "Popup/StatusCapsule.h"
#include "Popup/WaveformView.h"
#include "PopupTestSupport.h"

#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

TEST(WaveformViewTest, BarCountFollowsTheWidth)
{
    // The count changes between widths 97.4 and 97.5, and it never falls below 1, even at zero or
    // negative width.
    const std::vector<std::pair<qreal, int>> cases{{100, 20}, {97.5, 20}, {97.4, 19}, {5, 1}, {2, 1}, {0, 1}, {-10, 1}};
    for (const auto &[width, bars] : cases)
        EXPECT_EQ(WaveformView::barCount(width), bars) << "width " << width;
}

TEST(WaveformViewTest, BarHeights)
{
    const auto &pattern = WaveformView::pattern();
    // The pattern holds 31 weights; the first, the fifth and the last are checked by value.
    ASSERT_EQ(pattern.size(), 31u);
    EXPECT_DOUBLE_EQ(pattern[0], 2.0 / 16);
    EXPECT_DOUBLE_EQ(pattern[4], 1.0);
    EXPECT_DOUBLE_EQ(pattern[30], 8.0 / 16);

    // Indices 0 through 61 cover the 31-weight pattern twice.
    for (int i = 0; i < 62; ++i) {
        // Silence draws every bar at its least height.
        EXPECT_DOUBLE_EQ(WaveformView::barHeight(i, 0.0f), 2.5) << i;
        // A level past either end draws as that end.
        EXPECT_DOUBLE_EQ(WaveformView::barHeight(i, 3.0f), WaveformView::barHeight(i, 1.0f)) << i;
        // A negative level clamps to silence, the same as 0.
        EXPECT_DOUBLE_EQ(WaveformView::barHeight(i, -0.5f), 2.5) << i;
        // The same index and level always draw the same bar.
        EXPECT_EQ(WaveformView::barHeight(i, 0.37f), WaveformView::barHeight(i, 0.37f)) << i;
        for (float level : {0.1f, 0.5f, 1.0f}) {
            const qreal h = WaveformView::barHeight(i, level);
            // Every level keeps each bar between the least height of 2.5 and 20.
            EXPECT_GE(h, 2.5);
            EXPECT_LE(h, 20.0);
            // The lowest bars (weight 2/16) stay at the least height at any level.
            if (pattern[size_t(i % 31)] == 2.0 / 16) {
                EXPECT_DOUBLE_EQ(h, 2.5) << i;
            }
        }
        // A full-weight bar at full level is at least 16.5 high: 0.8 * 17.5 + 2.5.
        if (pattern[size_t(i % 31)] == 1.0) {
            EXPECT_GE(WaveformView::barHeight(i, 1.0f), 16.5) << i;
            EXPECT_LE(WaveformView::barHeight(i, 1.0f), 20.0) << i;
        }
    }
    // The pattern repeats every 31 bars in weight, not in jitter.
    EXPECT_NE(WaveformView::barHeight(4, 0.5f), WaveformView::barHeight(35, 0.5f));
}

TEST(WaveformViewTest, LevelChangesEaseInOverAFewFrames)
{
    // The fake environment moves time only through advance, so every animation step here is
    // deterministic.
    test::FakePillEnvironment env;
    WaveformView view(env.services());
    view.resize(100, 20);
    // A width of 100 gives 20 bars, matching barCount(100).
    EXPECT_EQ(view.currentHeights().size(), 20u);
    EXPECT_EQ(view.accessibleName(), "Recording");
    EXPECT_EQ(view.height(), 20);

    view.setLevel(1.0f);
    const qreal target = WaveformView::barHeight(4, 1.0f);
    // At 0.05 s bar 4 lies between the least height and its target; 0.1 s later, 0.15 s in all, it
    // has reached the target.
    env.advance(0.05);
    const qreal midway = view.currentHeights()[4];
    EXPECT_GT(midway, 2.5);
    EXPECT_LT(midway, target);
    env.advance(0.1);
    EXPECT_DOUBLE_EQ(view.currentHeights()[4], target);

    // With reduced motion the bars jump.
    env.motion.setReduceMotion(true);
    view.setLevel(0.0f);
    // Under reduced motion the new level is drawn without any time advancing.
    EXPECT_DOUBLE_EQ(view.currentHeights()[4], 2.5);
}

TEST(PulsingDotsTest, OpacityPulsesOneDotAfterAnother)
{
    struct Case
    {
        double t;
        int index;
        qreal opacity;
    };
    // The period is 1.1 s. Dot n lags 0.15 s per index, and opacity runs from 0.25 to 1.0. For
    // example, dot 2 at 0.85 s is 0.55 s into its cycle, half a period, so it is at 1.0.
    const std::vector<Case> cases{
        {0.0, 0, 0.25},
        {1.1 * 7, 0, 0.25},     // a whole number of periods
        {0.55, 0, 1.0},         // half a period
        {0.15, 1, 0.25},        // the second dot 0.15 s behind
        {0.85, 2, 1.0},         // the third 0.3 s behind
        {0.275, 0, 0.625},      // a quarter period: halfway
    };
    for (const Case &c : cases)
        EXPECT_NEAR(PulsingDots::opacity(c.t, c.index), c.opacity, 1e-9) << c.t << " dot " << c.index;
}

TEST(PulsingDotsTest, TicksOnlyWhenMotionIsWantedAndNotPaused)
{
    test::FakePillEnvironment env;
    QWidget host;
    // The dots are owned by host, so ticking follows host being shown or hidden.
    auto *dots = new PulsingDots(env.services(), false, &host);
    EXPECT_EQ(dots->size(), QSize(9, 3));
    EXPECT_FALSE(dots->isTicking()); // not shown yet
    host.show();
    EXPECT_TRUE(dots->isTicking());
    const qreal before = dots->currentOpacity(0);
    env.advance(0.3);
    EXPECT_NE(dots->currentOpacity(0), before);

    dots->setPaused(true);
    EXPECT_FALSE(dots->isTicking());
    const qreal paused = dots->currentOpacity(0);
    env.advance(0.4);
    // While paused, advancing time does not change the look.
    EXPECT_EQ(dots->currentOpacity(0), paused); // the last tick's look stays

    dots->setPaused(false);
    env.motion.setReduceMotion(true);
    EXPECT_FALSE(dots->isTicking());
    // Under reduced motion all three dots stand still at full opacity.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dots->currentOpacity(i), 1.0);
    env.motion.setReduceMotion(false);
    EXPECT_TRUE(dots->isTicking());
    host.hide();
    EXPECT_FALSE(dots->isTicking());
}

TEST(StatusCapsuleTest, TextThenDotsOnA28PixelCapsule)
{
    test::FakePillEnvironment env;
    StatusCapsule capsule("Rewriting", false, env.services());
    const QSize size = capsule.sizeHint();
    EXPECT_EQ(size.height(), 28);
    const qreal text = QFontMetricsF(capsule.font()).horizontalAdvance("Rewriting");
    // The width is 14 on each side, the text's advance, 1, and the dots' 9-pixel width, rounded
    // up.
    EXPECT_EQ(size.width(), qCeil(14 + text + 1 + 9 + 14));
    EXPECT_EQ(capsule.accessibleName(), "Rewriting");
    capsule.resize(size);
    capsule.show();
    // The dots come after the text and stand on its baseline.
    EXPECT_GE(capsule.dots()->x(), qFloor(14 + text));
    EXPECT_LT(capsule.dots()->geometry().bottom(), 28);
}

TEST(MessageCapsuleTest, ShortTextsStayOnOneLineLongOnesWrapToThree)
{
    // 48 characters fit on one line at the text's natural width with 14 on each side, 28 high.
    const QString exactly48(48, QLatin1Char('a'));
    const QString words = QStringLiteral("word ");
    MessageCapsule short48(std::nullopt, DSColor::neutral950, exactly48);
    EXPECT_EQ(short48.lines(), QStringList{exactly48});
    const qreal natural = QFontMetricsF(short48.font()).horizontalAdvance(exactly48);
    EXPECT_EQ(short48.sizeHint().width(), qCeil(14 + natural + 14));
    EXPECT_EQ(short48.sizeHint().height(), 28);

    // 49 characters wrap within 340.
    const QString sentence49 = QStringLiteral("This sentence is exactly forty-nine letters long.");
    ASSERT_EQ(MessageCapsule::characterCount(sentence49), 49);
    MessageCapsule long49(std::nullopt, DSColor::neutral950, sentence49);
    // Wrapped text takes the full 340 plus 14 on each side.
    EXPECT_EQ(long49.sizeHint().width(), 14 + 340 + 14);

    // Eighty copies of "word " make 400 characters, far more than three wrapped lines hold.
    QString veryLong;
    for (int i = 0; i < 80; ++i)
        veryLong += words;
    MessageCapsule capped(std::nullopt, DSColor::neutral950, veryLong);
    EXPECT_EQ(capped.lines().size(), 3);
    EXPECT_TRUE(capped.lines().last().endsWith(QChar(0x2026))) << capped.lines().last().toStdString();
    const QFontMetricsF metrics(capped.font());
    // The height is three line spacings plus 6 above and 6 below, rounded up.
    EXPECT_EQ(capped.sizeHint().height(), qCeil(6 + 3 * metrics.lineSpacing() + 6));

    // Characters as users count them: one emoji with a modifier is one.
    EXPECT_EQ(MessageCapsule::characterCount(QStringLiteral("👍🏽")), 1);
}

TEST(MessageCapsuleTest, AnIconTakesRoomOnlyWhenPresent)
{
    MessageCapsule plain(std::nullopt, DSColor::neutral950, "Done");
    MessageCapsule checked(QStringLiteral("checkmark"), DSColor::neutral950, "Done");
    // The icon adds more than 7 pixels to the width of the same text.
    EXPECT_GT(checked.sizeHint().width(), plain.sizeHint().width() + 7);
    const qreal text = QFontMetricsF(plain.font()).horizontalAdvance("Done");
    // 28 is the 14 on each side.
    EXPECT_EQ(plain.sizeHint().width(), qCeil(28 + text));
}

TEST(MessageCapsuleTest, ShowsMarkupAsWrittenText)
{
    MessageCapsule capsule(std::nullopt, DSColor::neutral950, "<b>Bold</b> & <i>more</i>");
    // The tags are kept as characters, so the line is wider than the text with them stripped.
    EXPECT_EQ(capsule.lines(), QStringList{"<b>Bold</b> & <i>more</i>"});
    EXPECT_GT(capsule.sizeHint().width(),
              qCeil(28 + QFontMetricsF(capsule.font()).horizontalAdvance("Bold & more")));
}

TEST(LimitPillTest, WholeMessageAndAnUpgradeButton)
{
    int upgrades = 0;
    const QString message = QStringLiteral("You've reached your weekly limit of words for this week, come back Monday");
    LimitPill pill(message, [&] { ++upgrades; });
    const QSize size = pill.sizeHint();
    pill.resize(size);
    ShapeButton *button = pill.upgradeButton();
    EXPECT_EQ(button->text(), "Upgrade");
    EXPECT_EQ(button->accessibleName(), "Upgrade plan");
    const qreal text = QFontMetricsF(pill.font()).horizontalAdvance(message);
    // Never truncated: the message's whole width fits before the button.
    EXPECT_GE(button->x(), qFloor(10 + text + 8));
    // The width is 10, the whole message, 8, the button and 4, rounded up; the height adds 8 to
    // the button's.
    EXPECT_EQ(size.width(), qCeil(10 + text + 8 + button->width() + 4));
    EXPECT_EQ(size.height(), button->height() + 8);
    // A click at the button's centre calls the callback exactly once.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(upgrades, 1);
}

TEST(PillRevealTest, ScalesFromTheBottomCentreUnlessMotionIsReduced)
{
    // Only the case with both arguments false scales to 0.9; the other two start at full size.
    EXPECT_EQ(PillReveal::scaleFor(true, false), 1.0);
    EXPECT_EQ(PillReveal::scaleFor(false, false), 0.9);
    EXPECT_EQ(PillReveal::scaleFor(false, true), 1.0);
    const QTransform t = PillReveal::transform(QRectF(0, 0, 200, 40), 0.9);
    EXPECT_EQ(t.map(QPointF(100, 40)), QPointF(100, 40)); // the bottom centre stays
    // A scale of 0.9 about (100, 40) maps (0, 0) to (100 - 0.9 × 100, 40 - 0.9 × 40) = (10, 4).
    EXPECT_EQ(t.map(QPointF(0, 0)), QPointF(10, 4));
}

} // namespace
