/*
 * Tests the six-cell one-time-code field: a static filter that keeps only ASCII digits, the
 * widget's handling of typed, pasted and deleted input, which cell it marks active while focused,
 * and its fixed row metrics. CodeForm builds a light-palette window holding the field and a second
 * line edit, waits for it to become active and finds the field's inner QLineEdit. Tests type into
 * that inner edit, or move focus to the second edit, and read results back through code(),
 * activeCell() and cellBorderColor().
 */
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/OTPField.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

struct CodeForm
{
    QWidget window;
    OTPField *field;
    QLineEdit *other;
    QLineEdit *input;

    explicit CodeForm(const QString &code = {})
    {
        window.setPalette(DSAppearance::palette(Appearance::Light));
        auto *column = new QVBoxLayout(&window);
        field = new OTPField(code, false);
        column->addWidget(field);
        other = new QLineEdit(&window);
        column->addWidget(other);
        window.show();
        window.activateWindow();
        // Focus expectations need the active window; a failure here is recorded but construction
        // goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // The first QLineEdit child of the field; every test types into it, so it is nullptr only
        // if the field has none.
        input = field->findChild<QLineEdit *>();
    }
};

// Types any text, one character at a time, as a keyboard with that layout would.
void typeText(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        // Qt::Key_unknown with the character as event text delivers characters that have no Qt key
        // code, such as Arabic-Indic digits or superscripts, the way a keyboard layout would.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &release);
    }
}

} // namespace

TEST(OTPFieldTest, FilterKeepsTheFirstSixAsciiDigits)
{
    const struct
    {
        QString input;
        QString code;
    } cases[] = {
        {QStringLiteral("123-456"), QStringLiteral("123456")},
        {QStringLiteral("12 34 56"), QStringLiteral("123456")},
        {QStringLiteral("1234567890"), QStringLiteral("123456")},
        {QStringLiteral("abc"), QString()},
        {QStringLiteral("12a"), QStringLiteral("12")},
        {QStringLiteral("Your code: 908 112."), QStringLiteral("908112")},
        {QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666"), QString()}, // Arabic-Indic digits
        {QStringLiteral("\u00B9\u00B2\u00B3"), QString()},                   // superscripts
        {QStringLiteral("\u00BD\u2155"), QString()},                         // vulgar fractions
        {QStringLiteral("\uFF11\uFF12\uFF13"), QString()},                   // full-width digits
        {QStringLiteral("\u2460\u2461"), QString()},                         // circled digits
        {QStringLiteral("1\u0663 2\u00B2 3"), QStringLiteral("123")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OTPField::filter(c.input), c.code) << c.input.toStdString();
}

TEST(OTPFieldTest, TypingPastingAndDeletingKeepOnlyPossibleCodes)
{
    CodeForm form;
    QSignalSpy changes(form.field, &OTPField::codeChanged);
    EXPECT_TRUE(form.field->isFocused()) << "focused as soon as it shows";

    // The 'a' is refused outright, so the inner edit never shows it.
    QTest::keyClicks(form.input, QStringLiteral("12a"));
    EXPECT_EQ(form.field->code(), QStringLiteral("12"));
    EXPECT_EQ(form.input->text(), QStringLiteral("12")) << "a rejected character vanishes";

    // Digits outside ASCII leave the code unchanged at "12".
    typeText(form.input, QStringLiteral("\u0663\u00B2\u00BD"));
    EXPECT_EQ(form.field->code(), QStringLiteral("12"));

    // Only four of the five digits fit: "12" plus "3456" fills six cells and the '7' is dropped.
    QTest::keyClicks(form.input, QStringLiteral("34567"));
    EXPECT_EQ(form.field->code(), QStringLiteral("123456"));

    QTest::keyClick(form.input, Qt::Key_Backspace);
    EXPECT_EQ(form.field->code(), QStringLiteral("12345"));

    // Pasting over a full selection replaces it: "98 76 54 32" filters to the first six of its
    // eight digits, "987654".
    form.input->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("98 76 54 32"));
    QTest::keyClick(form.input, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form.field->code(), QStringLiteral("987654"));

    form.input->selectAll();
    // A paste with no digits replaces the selection with nothing, leaving an empty code.
    QGuiApplication::clipboard()->setText(QStringLiteral("letters only"));
    QTest::keyClick(form.input, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form.field->code(), QString());

    // Everything the owner ever saw could be a code.
    static const QRegularExpression possible(QStringLiteral("^[0-9]{0,6}$"));
    // Without at least one signal, the loop below would pass vacuously.
    ASSERT_FALSE(changes.isEmpty());
    for (const auto &args : changes)
        EXPECT_TRUE(possible.match(args.at(0).toString()).hasMatch()) << args.at(0).toString().toStdString();
}

// The active cell is the next empty one, but stays on the last cell when all six are full: "123"
// gives 3, "123456" gives 5. Only while focused does it exist and get the dark border, but error
// red shows either way.
TEST(OTPFieldTest, ActiveCellTracksTheNextEmptyCellWhileFocused)
{
    CodeForm form;
    const QColor grey = DSColor::neutral200.light(), dark = DSColor::neutral950.light(),
                 red = DSColor::errorBorder.light();

    EXPECT_EQ(form.field->activeCell(), 0);
    EXPECT_EQ(form.field->cellBorderColor(0), dark);
    EXPECT_EQ(form.field->cellBorderColor(1), grey);

    form.field->setCode(QStringLiteral("123"));
    EXPECT_EQ(form.field->activeCell(), 3);

    // '7' is a seventh digit and is dropped.
    QTest::keyClicks(form.input, QStringLiteral("4567"));
    EXPECT_EQ(form.field->code(), QStringLiteral("123456"));
    EXPECT_EQ(form.field->activeCell(), 5);

    form.field->setError(true);
    for (int i = 0; i < OTPField::cellCount; ++i)
        EXPECT_EQ(form.field->cellBorderColor(i), red) << i;
    form.field->setError(false);
    // After the error clears, a full code still shows cell 5 as the active one.
    EXPECT_EQ(form.field->cellBorderColor(5), dark);

    // setCode also clears the inner edit's text, not only the code.
    form.field->setCode(QString());
    EXPECT_EQ(form.field->activeCell(), 0);
    EXPECT_EQ(form.input->text(), QString());

    form.other->setFocus();
    EXPECT_EQ(form.field->activeCell(), std::nullopt);
    for (int i = 0; i < OTPField::cellCount; ++i)
        EXPECT_EQ(form.field->cellBorderColor(i), grey) << i;
    form.field->setError(true);
    EXPECT_EQ(form.field->cellBorderColor(0), red);
    form.field->setError(false);

    // A click anywhere on the row, gaps included, brings the focus back.
    const QRect gap(form.field->cellRect(0).topRight() + QPoint(3, 10), QSize(2, 2));
    // The point lies a few pixels right of cell 0, inside the gap before cell 1, so it hits no
    // cell.
    QTest::mouseClick(form.field, Qt::LeftButton, {}, gap.center());
    EXPECT_TRUE(form.field->isFocused());
    EXPECT_EQ(form.field->activeCell(), 0);
}

// Cells are 44 by 48; QRect::right() is left + width - 1, so a difference of 9 means an 8 px gap,
// and 6 * 44 + 5 * 8 = 304 gives the size hint.
TEST(OTPFieldTest, RowMetricsAndReturn)
{
    CodeForm form(QStringLiteral("12"));
    EXPECT_EQ(form.field->sizeHint(), QSize(304, 48));
    EXPECT_EQ(form.field->cellRect(0).size(), QSize(44, 48));
    EXPECT_EQ(form.field->cellRect(1).left() - form.field->cellRect(0).right(), 9);

    QSignalSpy changes(form.field, &OTPField::codeChanged);
    // Return and Enter neither change the code nor emit codeChanged.
    QTest::keyClick(form.input, Qt::Key_Return);
    QTest::keyClick(form.input, Qt::Key_Enter);
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(form.field->code(), QStringLiteral("12"));
}
