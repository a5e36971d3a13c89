/*
 * Checks the design system's buttons through Qt Test input. It covers a disabled PrimaryButton
 * ignoring every route to a click, ampersands in titles staying literal with no Alt mnemonic, and
 * a PrimaryButton's width following its title or its layout. It also covers the fill following
 * palette and enabled state, clicks counting only inside each button's drawn shape, and focus
 * before and after takeKeyboardFocusIn. Each test builds its own widgets and callback counter, so
 * the tests share no state.
 */
#include "DesignSystem/BackButton.h"
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/GoogleButton.h"
#include "DesignSystem/PrimaryButton.h"
#include "DesignSystem/ShapeButton.h"
#include "DesignSystem/TertiaryButton.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTest>
#include <QtMath>
#include <gtest/gtest.h>

using namespace solvane;

TEST(PrimaryButtonTest, DisabledNeverActsWhateverDeliversTheClick)
{
    int calls = 0;
    // The second constructor argument false gives a disabled button, as the later setEnabled(true)
    // shows; the callback counts every time the button acts.
    PrimaryButton button(QStringLiteral("Continue"), false, false, [&] { ++calls; });
    button.show();

    // Four routes in turn: a synthesised mouse click, click(), a direct emit of clicked(), and a
    // Space key event sent straight to the widget. The count must stay 0 after all of them,
    // including the direct emit, which never passes through click().
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    button.click();
    emit button.clicked();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(&button, &space);
    EXPECT_EQ(calls, 0);

    // Enabled again, the same click acts once.
    button.setEnabled(true);
    // The same centre click as before, now on an enabled button, must act exactly once.
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(calls, 1);
}

// "&" in a title is a character: no Alt shortcut, shown and read out whole.
TEST(ShapeButtonTest, AmpersandInTitlesIsLiteral)
{
    int calls = 0;
    QWidget window;
    auto *primary = new PrimaryButton(QStringLiteral("Save & Continue"), true, false, [&] { ++calls; }, &window);
    auto *tertiary = new TertiaryButton(QStringLiteral("Terms &Privacy"), [&] { ++calls; }, &window);
    auto *retitled = new PrimaryButton(QStringLiteral("Next"), true, false, [&] { ++calls; }, &window);
    // setTitle must keep the ampersand literal as well, not only the constructor.
    retitled->setTitle(QStringLiteral("&Next"));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // For each button there must be no shortcut key sequence, and the accessible name must equal
    // the button text.
    for (ShapeButton *button : std::initializer_list<ShapeButton *>{primary, tertiary, retitled}) {
        EXPECT_TRUE(button->shortcut().isEmpty()) << qPrintable(button->text());
        EXPECT_EQ(button->accessibleName(), button->text());
    }
    // title() returns the string as it was given, ampersand included.
    EXPECT_EQ(primary->title(), QStringLiteral("Save & Continue"));
    EXPECT_EQ(retitled->title(), QStringLiteral("&Next"));

    // A mnemonic presses its button and clicks it once the press has been
    // shown: whatever a key started is over when every button is up again.
    const auto allUp = [&] { return !primary->isDown() && !tertiary->isDown() && !retitled->isDown(); };
    // Alt+Space would be the mnemonic of "& Continue", Alt+P of "&Privacy" and Alt+N of "&Next",
    // and Alt+C covers "Continue". Waiting until every button is up lets any press that a key did
    // start finish before the next key.
    for (Qt::Key key : {Qt::Key_C, Qt::Key_Space, Qt::Key_P, Qt::Key_N}) {
        QTest::keyClick(&window, key, Qt::AltModifier);
        EXPECT_TRUE(test::waitUntil(allUp, 5000));
    }
    // No key reached a callback, so none of the titles produced a mnemonic.
    EXPECT_EQ(calls, 0);
}

TEST(PrimaryButtonTest, WidthFollowsTheTitleOrTheContainer)
{
    const QString title = QStringLiteral("Create account");
    PrimaryButton hugging(title, true, false, [] {});
    // The hugging width is the title's advance in the 14 pt medium font plus 32 of padding,
    // rounded up, with a height of 38. For example, an advance of 100.3 gives qCeil(132.3) = 133.
    const qreal advance = QFontMetricsF(DSFont::sf(14, QFont::Medium)).horizontalAdvance(title);
    EXPECT_EQ(hugging.sizeHint(), QSize(qCeil(advance + 32), 38));

    QWidget container;
    auto *row = new QHBoxLayout(&container);
    row->setContentsMargins(0, 0, 0, 0);
    // The third constructor argument chooses filling the container (true) or hugging the title
    // (false).
    auto *full = new PrimaryButton(title, true, true, [] {});
    auto *narrow = new PrimaryButton(title, true, false, [] {});
    // Both buttons sit in one inner column, so the full-width one stretches to the column while
    // the hugging one keeps its hint width in the same layout.
    auto *column = new QWidget;
    auto *inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(full);
    inner->addWidget(narrow);
    row->addWidget(column);
    container.resize(350, 200);
    container.show();
    // With zero margins, the container's 350 px becomes the full-width button's width, and its
    // height is buttonHeight.
    EXPECT_EQ(full->width(), 350);
    EXPECT_EQ(full->height(), int(DSMetric::buttonHeight));
    // The hugging button keeps its title-derived width even though the column is 350 px wide.
    EXPECT_EQ(narrow->width(), qCeil(advance + 32));
}

TEST(PrimaryButtonTest, FillSwapsWithAppearanceAndGreysOutWhenDisabled)
{
    PrimaryButton button(QStringLiteral("Go"), true, false, [] {});
    button.setPalette(DSAppearance::palette(Appearance::Light));
    // Light gives a near-black fill and Dark a near-white one. Once disabled, the grey also
    // depends on the palette: 0x80 on Dark, 0x70 on Light.
    EXPECT_EQ(button.fillColor(), QColor(0x09, 0x09, 0x09));
    button.setPalette(DSAppearance::palette(Appearance::Dark));
    EXPECT_EQ(button.fillColor(), QColor(0xFC, 0xFC, 0xFC));
    button.setEnabled(false);
    EXPECT_EQ(button.fillColor(), QColor(0x80, 0x80, 0x80));
    button.setPalette(DSAppearance::palette(Appearance::Light));
    EXPECT_EQ(button.fillColor(), QColor(0x70, 0x70, 0x70));
}

TEST(ButtonHitShapeTest, ClicksCountOnlyInsideTheDrawnShape)
{
    struct Case
    {
        const char *what;
        QPoint where;
        bool acts;
    };
    int back = 0;
    BackButton backButton([&] { ++back; });
    backButton.show();
    // The back button is 38×38. The centre and the middle of the left edge act, while the points 1
    // px in from two corners do not, so the hit area follows the drawn round shape rather than the
    // rect.
    EXPECT_EQ(backButton.size(), QSize(38, 38));
    for (const Case &c : {Case{"centre", {19, 19}, true}, Case{"corner", {1, 1}, false},
                          Case{"far corner", {36, 36}, false}, Case{"edge middle", {1, 19}, true}}) {
        // Each case counts by difference, so one case's click cannot leak into the next case's
        // check.
        const int before = back;
        QTest::mouseClick(&backButton, Qt::LeftButton, {}, c.where);
        EXPECT_EQ(back - before, c.acts ? 1 : 0) << "back button " << c.what;
    }

    int tertiary = 0;
    TertiaryButton text(QStringLiteral("Forgot password?"), [&] { ++tertiary; });
    text.show();
    EXPECT_EQ(text.height(), 38);
    // A text button acts even 1 px from its corners, so both clicks count and the total is 2.
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(text.width() - 2, text.height() - 2));
    EXPECT_EQ(tertiary, 2);

    int google = 0;
    GoogleButton googleButton([&] { ++google; });
    // The asked-for 36 px height gives way to googleButtonHeight. The click at (1,1) misses the
    // rounded shape while the centre (175,18) hits, giving exactly 1.
    googleButton.resize(350, 36);
    googleButton.show();
    EXPECT_EQ(googleButton.height(), int(DSMetric::googleButtonHeight));
    QTest::mouseClick(&googleButton, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(&googleButton, Qt::LeftButton, {}, QPoint(175, 18));
    EXPECT_EQ(google, 1);
}

TEST(ButtonFocusTest, ButtonsTakeNoKeyboardFocus)
{
    // By default no button accepts focus, neither by Tab nor by click.
    PrimaryButton primary(QStringLiteral("Go"), true, true, [] {});
    BackButton back([] {});
    TertiaryButton tertiary(QStringLiteral("Skip"), [] {});
    GoogleButton google([] {});
    for (QWidget *w : std::initializer_list<QWidget *>{&primary, &back, &tertiary, &google})
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
}

// A window walked by keyboard: Tab reaches its buttons, Return, Enter and
// Space press them once (never a disabled one), and the focus shows as a
// ring; a click still gives no focus.
TEST(ButtonFocusTest, AKeyboardWindowsButtonsTakeTabAndKeysAndShowTheFocus)
{
    int calls = 0;
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *primary = new PrimaryButton(QStringLiteral("Continue"), true, false, [&] { ++calls; });
    auto *other = new TertiaryButton(QStringLiteral("Skip"), [] {});
    layout->addWidget(primary);
    layout->addWidget(other);
    // takeKeyboardFocusIn turns the window's buttons to Tab focus only, which the loop below
    // checks for both buttons.
    takeKeyboardFocusIn(&window);
    for (QWidget *w : std::initializer_list<QWidget *>{primary, other})
        EXPECT_EQ(w->focusPolicy(), Qt::TabFocus);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus(Qt::TabFocusReason);
    // Snapshot of the primary button while the other one holds focus, to compare against its
    // focused rendering.
    const QImage unfocused = primary->grab().toImage();
    // Tab focus excludes click focus, so the click acts (calls becomes 1) but focus stays on the
    // other button.
    QTest::mouseClick(primary, Qt::LeftButton, {}, primary->rect().center());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(primary->hasFocus());

    primary->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(primary->hasFocus());
    EXPECT_NE(primary->grab().toImage(), unfocused) << "no ring shows the focus";
    // Return, Enter and Space each act once, taking calls from 1 to 4.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(primary, key);
    EXPECT_EQ(calls, 4);
    // Once disabled, the same keys leave calls at 4.
    primary->setEnabled(false);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space})
        QTest::keyClick(primary, key);
    EXPECT_EQ(calls, 4);

    // A text-only button draws the same ring, not a box: its corners stay
    // as they were.
    other->clearFocus();
    const QImage plain = other->grab().toImage();
    other->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(other->hasFocus());
    const QImage ringed = other->grab().toImage();
    EXPECT_NE(ringed, plain) << "no ring shows the focus";
    // The corners are sampled 2 logical pixels in, scaled by the grabbed image's device pixel
    // ratio. A box-shaped focus frame would repaint these pixels; a ring following the rounded
    // shape leaves them as in the unfocused image.
    const int inset = int(2 * ringed.devicePixelRatio());
    for (const QPoint corner : {QPoint(inset, inset), QPoint(ringed.width() - 1 - inset, ringed.height() - 1 - inset)})
        EXPECT_EQ(ringed.pixelColor(corner), plain.pixelColor(corner)) << "a box at " << corner.x() << "," << corner.y();
}
