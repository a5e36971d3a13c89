/*
 * Checks the pill-shaped text and secure fields from the outside: where the caption, capsule and
 * error go, which colour the border takes, how typed text and Return reach the owner, when
 * autofocus happens, and how the reveal toggle switches masking. Form gives the interactive tests
 * a shown, active window whose focus starts in a separate line edit. Focus moving into and out of
 * a field can then be driven with clicks and setFocus. inputOf reaches the QLineEdit inside a
 * field so keys can be sent straight to it.
 */
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/PillSecureField.h"
#include "DesignSystem/PillTextField.h"
#include "DesignSystem/RevealToggle.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace solvane;

namespace {

// A shown, active window with the focus in another control above the field.
struct Form
{
    // The window owns the whole tree: the layout reparents the field passed in, so the field is
    // deleted with the window.
    QWidget window;
    QLineEdit *other;

    explicit Form(QWidget *field)
    {
        window.setPalette(DSAppearance::palette(Appearance::Light));
        auto *column = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        column->addWidget(other);
        column->addWidget(field);
        window.resize(350, 240);
        window.show();
        window.activateWindow();
        // Focus changes, and the border that follows focus, only take effect in the active window,
        // so the window must be active before any focus checks.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Starting with the focus elsewhere lets each test see the field gain focus rather than
        // find it already focused.
        other->setFocus();
    }
};

QLineEdit *inputOf(PillFieldBase &field)
{
    // Takes the first QLineEdit child it finds; the tests rely on a field holding exactly one.
    return field.findChild<QLineEdit *>();
}

} // namespace

TEST(PillFieldTest, CaptionAndErrorTakeSpaceOnlyWhenPresent)
{
    // With the first and fourth arguments empty there is no caption and no error, so the widget is
    // only the capsule: the input sits at the top and is exactly inputHeight tall.
    PillTextField bare(std::nullopt, QStringLiteral("Email"), {}, std::nullopt, false);
    bare.resize(350, bare.sizeHint().height());
    bare.show();
    EXPECT_EQ(bare.inputRect().top(), 0);
    EXPECT_EQ(bare.inputRect().height(), int(DSMetric::inputHeight));
    EXPECT_EQ(bare.sizeHint().height(), int(DSMetric::inputHeight));

    PillTextField captioned(QStringLiteral("Email"), QStringLiteral("you@example.com"), {},
                            QStringLiteral("Enter a valid email address."), false);
    captioned.resize(350, captioned.sizeHint().height());
    captioned.show();
    const auto *caption = captioned.findChildren<QLabel *>().at(0);
    // The caption label is the first QLabel child, and the capsule starts 8 below it; for example,
    // a 16 px caption puts the input's top at 24.
    EXPECT_EQ(captioned.inputRect().top(), caption->height() + 8);
    // The error text takes space below the capsule, so the widget ends more than 8 past the
    // input's bottom.
    EXPECT_GT(captioned.height(), captioned.inputRect().bottom() + 8);
    EXPECT_EQ(captioned.inputRect().width(), 350);
}

TEST(PillFieldTest, BorderFollowsErrorThenFocus)
{
    auto *field = new PillTextField(std::nullopt, QStringLiteral("Name"), {}, std::nullopt, false);
    Form form(field);
    // The expected colours are the tokens' light values, which match the light palette that Form
    // sets.
    const QColor grey = DSColor::neutral200.light(), dark = DSColor::neutral950.light(),
                 red = DSColor::errorBorder.light();

    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(field->borderColor(), grey);

    // An engaged optional counts as an error even when its string is empty.
    field->setError(QString()); // present but empty
    EXPECT_EQ(field->borderColor(), red);

    // Clicking 4 px in from the left at the capsule's mid-height lands inside the input area and
    // moves the focus into the field.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->inputRect().center().y()));
    EXPECT_TRUE(field->isFocused());
    // The error colour still wins over the focus colour.
    EXPECT_EQ(field->borderColor(), red);

    // Clearing the error leaves the focused border showing.
    field->setError(std::nullopt);
    EXPECT_EQ(field->borderColor(), dark);

    // Moving the focus back to the other line edit returns the border to the idle grey.
    form.other->setFocus();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(field->borderColor(), grey);
}

TEST(PillFieldTest, EditsReachTheOwnerUnchangedAndReturnSubmitsNothing)
{
    auto *field = new PillTextField(std::nullopt, QStringLiteral("Name"), {}, std::nullopt, false);
    Form form(field);
    // Records every textChanged emission so its argument can be compared.
    QSignalSpy changes(field, &PillFieldBase::textChanged);
    field->setFocus();
    QTest::keyClicks(inputOf(*field), QStringLiteral("  Ada  Lovelace  "));
    EXPECT_EQ(field->text(), QStringLiteral("  Ada  Lovelace  "));
    // The last emission carries the text exactly as typed, with the leading, doubled and trailing
    // spaces kept.
    EXPECT_EQ(changes.last().at(0).toString(), QStringLiteral("  Ada  Lovelace  "));

    const qsizetype before = changes.size();
    // Return must neither emit textChanged nor alter the text.
    QTest::keyClick(inputOf(*field), Qt::Key_Return);
    EXPECT_EQ(changes.size(), before);
    EXPECT_EQ(field->text(), QStringLiteral("  Ada  Lovelace  "));

    // The owner may replace the text at any time.
    field->setText(QStringLiteral("Grace"));
    // setText writes through to the inner line edit.
    EXPECT_EQ(inputOf(*field)->text(), QStringLiteral("Grace"));
}

TEST(PillFieldTest, AutofocusIsDeferredAndOnlyWhenAsked)
{
    // The lazy field comes first, so the window's own initial focus lands on
    // it; the eager one then takes the focus on the next turn.
    QWidget holder;
    // The last constructor argument is the autofocus request: false for the lazy secure field,
    // true for the eager text field.
    auto *column = new QVBoxLayout(&holder);
    auto *lazy = new PillSecureField(std::nullopt, QStringLiteral("Password"), {}, std::nullopt, false);
    column->addWidget(lazy);
    auto *eager = new PillTextField(std::nullopt, QStringLiteral("Email"), {}, std::nullopt, true);
    column->addWidget(eager);
    holder.show();
    holder.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&holder));
    // Polls for up to 2000 ms because the autofocus arrives after construction, not during it.
    EXPECT_TRUE(test::waitUntil([&] { return eager->isFocused(); }, 2000));
    EXPECT_FALSE(lazy->isFocused());
    // The lazy field shows the idle grey, resolved through its own palette, which confirms that it
    // lost the focus.
    EXPECT_EQ(lazy->borderColor(), DSColor::neutral200.resolve(lazy));
}

TEST(PillSecureFieldTest, RevealKeepsTheTextAndAlternatesTheSymbol)
{
    auto *field = new PillSecureField(QStringLiteral("Password"), QStringLiteral("Password"),
                                      QStringLiteral("s3cret pass"), std::nullopt, false);
    Form form(field);
    QLineEdit *input = inputOf(*field);
    // The toggle is found as a child; ASSERT ends the test if it is missing, so the later clicks
    // never use a null pointer.
    auto *toggle = field->findChild<RevealToggle *>();
    ASSERT_TRUE(toggle);
    QSignalSpy changes(field, &PillFieldBase::textChanged);

    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
    // The masked state goes with eye.slash and the revealed state with eye.
    EXPECT_EQ(toggle->symbol(), QStringLiteral("eye.slash"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(input->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(toggle->symbol(), QStringLiteral("eye"));
    EXPECT_EQ(field->text(), QStringLiteral("s3cret pass"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
    EXPECT_EQ(toggle->symbol(), QStringLiteral("eye.slash"));
    EXPECT_EQ(field->text(), QStringLiteral("s3cret pass"));
    // Revealing and masking again never counts as a text change, and neither sets an error.
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(field->error(), std::nullopt);

    // The toggle sits at the trailing end, 16 inside the capsule.
    const QRect toggleInField(toggle->mapTo(field, QPoint(0, 0)), toggle->size());
    // The toggle's origin is mapped into field coordinates so both right edges are compared in one
    // frame.
    EXPECT_EQ(field->inputRect().right() - toggleInField.right(), 16);

    // A field made anew starts masked.
    PillSecureField again(QStringLiteral("Password"), QStringLiteral("Password"), field->text(), std::nullopt,
                          false);
    // Masking is not carried over from the first field, even though the new one is built with the
    // same text.
    EXPECT_EQ(inputOf(again)->echoMode(), QLineEdit::Password);
}
