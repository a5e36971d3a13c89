// The sign-in window's password field against a real X server: however the
// user selects the password, shown or masked, another client reading PRIMARY
// or CLIPBOARD never gets it, and a mouse selection leaves what PRIMARY held.

#include "Account/ScriptedAccountService.h"
#include "DesignSystem/PillSecureField.h"
#include "DesignSystem/RevealToggle.h"
#include "Foundation/TestClock.h"
#include "Onboarding/AuthScreens.h"
#include "Onboarding/AuthViewModel.h"
#include "Onboarding/WebAuthenticating.h"
#include "RunWhileServing.h"
#include "TestSupport.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::waitUntil;

namespace {

// The password the tests put in the field; the shown cases check that whatever gets selected is a
// piece of this string.
const QString secret = QStringLiteral("correct horse battery staple");

// What another X client reads from `selection` ("primary" or "clipboard");
// nothing when no one serves it.
std::optional<QString> selectionText(const QString &selection)
{
    // xclip asks the selection's owner for its text; when that owner is this process, the answer
    // comes only while this process keeps handling X events, hence runWhileServing rather than a
    // blocking run.
    const solvane::test::ServedRun run = solvane::test::runWhileServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection, QStringLiteral("-o")});
    // A non-zero exit, as when no client owns the selection, becomes nullopt, which no text
    // compares equal to.
    if (run.exitCode != 0)
        return std::nullopt;
    return QString::fromUtf8(run.output);
}

// Another client (xclip, which stays to serve it) takes `selection`.
void takeSelection(const QString &selection, const QString &text)
{
    // The text goes to xclip's standard input; xclip then owns the selection and serves it.
    ASSERT_EQ(solvane::test::runWhileServing(QStringLiteral("xclip"),
                                             {QStringLiteral("-selection"), selection, QStringLiteral("-i")}, 5000,
                                             text.toUtf8())
                  .exitCode,
              0);
    // Waits until another client really reads the new text, so each case starts from a known
    // owner; an ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(waitUntil([&] { return selectionText(selection) == text; }));
}

void xdotool(const QStringList &arguments)
{
    // The failure message repeats the xdotool command line.
    ASSERT_EQ(solvane::test::runWhileServing(QStringLiteral("xdotool"), arguments).exitCode, 0) << arguments.join(' ').toStdString();
}

QStringList at(const QPoint &p)
{
    // xdotool moves the pointer in screen coordinates, so callers pass points already mapped to
    // global.
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

// Counts the events of one kind that reach a widget, before its own filters.
class EventCounter final : public QObject
{
public:
    // `counts` picks which events to count, for example only mouse button releases.
    EventCounter(QWidget *widget, std::function<bool(QEvent *)> counts)
        : m_widget(widget)
        , m_counts(std::move(counts))
    {
        // An application-wide filter sees each event before any filter installed on the widget
        // itself, so the count does not depend on what the field filters out.
        qApp->installEventFilter(this);
    }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && m_counts(event))
            ++m_count;
        // Always returns false, so counting never stops an event from being delivered.
        return false;
    }

private:
    QWidget *m_widget;
    std::function<bool(QEvent *)> m_counts;
    int m_count = 0;
};

// Shows the real sign-in screen and finds its password field by object name; the secret is set
// directly, and no key is typed.
class PasswordSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        // The window must be active so that xdotool's pointer and key events reach it.
        ASSERT_TRUE(waitUntil([&] { return root.isActiveWindow(); }, 3000));
        field = root.findChild<PillSecureField *>(QStringLiteral("passwordField"));
        ASSERT_NE(field, nullptr);
        input = field->findChild<QLineEdit *>();
        input->setText(secret);
        input->setFocus();
        // The field must hold the keyboard focus before any gesture, or the copy keys would go
        // elsewhere.
        ASSERT_TRUE(waitUntil([&] { return input->hasFocus(); }));
    }

    void reveal(bool shown)
    {
        // Normal echo means the password is shown; the toggle is clicked only when the state
        // differs. For example, shown=false with Normal echo gives one click, which should switch
        // to masked.
        if ((input->echoMode() == QLineEdit::Normal) != shown)
            field->findChild<RevealToggle *>()->click();
        // Confirms that one click reached the asked state.
        ASSERT_EQ(input->echoMode() == QLineEdit::Normal, shown);
    }

    // Global points inside the input, from its left edge to its right.
    QPoint inputPoint(double fraction) const
    {
        const QRect r = input->rect();
        // Keeps 2 px in from each side so that fractions 0 and 1 still land inside the text. For a
        // 200 px wide input, 0.5 gives left + 2 + 98.
        return input->mapToGlobal(QPoint(r.left() + 2 + int((r.width() - 4) * fraction), r.center().y()));
    }

    // Declaration order is construction order: `vm` needs `account`, and `root` takes `&vm`, so
    // these lines must stay in this order.
    std::shared_ptr<test::ScriptedAccountService> account = std::make_shared<test::ScriptedAccountService>();
    AuthViewModel vm{account, std::make_shared<UnavailableWebAuth>(), AuthRoute::signIn, [] {},
                     std::make_shared<TestClock>()};
    AuthRootView root{&vm};
    PillSecureField *field = nullptr;
    QLineEdit *input = nullptr;
};

TEST_F(PasswordSelectionTest, MouseSelectionsNeverReachPrimary)
{
    enum class Gesture { drag, doubleClick, tripleClick };
    const struct
    {
        const char *name;
        bool shown;
        Gesture gesture;
    } cases[] = {
        {"shown, dragged across", true, Gesture::drag},
        {"shown, a word double-clicked", true, Gesture::doubleClick},
        {"shown, triple-clicked", true, Gesture::tripleClick},
        {"masked, dragged across", false, Gesture::drag},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A different text per case, so PRIMARY still holding the previous case's text cannot pass
        // this case.
        const QString before = QStringLiteral("before %1").arg(QString::fromLatin1(c.name));
        takeSelection(QStringLiteral("primary"), before);
        reveal(c.shown);
        // Clears any earlier selection, so hasSelectedText below reflects only this gesture.
        input->deselect();

        // Made before the gesture so that no release is missed.
        EventCounter releases(input, [](QEvent *e) { return e->type() == QEvent::MouseButtonRelease; });
        switch (c.gesture) {
        case Gesture::drag:
            // A press at the left edge, a move through the middle to the right edge, then a
            // release selects across the whole text.
            xdotool(at(inputPoint(0)));
            xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
            xdotool(at(inputPoint(0.5)));
            xdotool(at(inputPoint(1)));
            xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
            break;
        case Gesture::doubleClick:
        case Gesture::tripleClick:
            // Near the start, so a double click picks the first word.
            xdotool(at(inputPoint(0.05)));
            // Two or three clicks 80 ms apart, with button 1.
            xdotool({QStringLiteral("click"), QStringLiteral("--repeat"),
                     c.gesture == Gesture::doubleClick ? QStringLiteral("2") : QStringLiteral("3"),
                     QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
            break;
        }
        // Releases to wait for: 1 for a drag, 2 for a double click, 3 for a triple click.
        const int clicks = c.gesture == Gesture::drag ? 1 : c.gesture == Gesture::doubleClick ? 2 : 3;
        ASSERT_TRUE(waitUntil([&] { return releases.count() >= clicks; })) << "the button was not released";
        ASSERT_TRUE(input->hasSelectedText()) << "nothing was selected";
        if (c.shown) {
            EXPECT_TRUE(secret.contains(input->selectedText()));
        }

        const auto primary = selectionText(QStringLiteral("primary"));
        // PRIMARY must not hold the selected text, whether shown or masked.
        EXPECT_NE(primary, std::optional<QString>(input->selectedText()));
        // It must still hold the other client's text; nullopt fails too, so the field must not
        // even take ownership away.
        EXPECT_EQ(primary, std::optional<QString>(before)) << "the selection another client held was taken";
    }
}

TEST_F(PasswordSelectionTest, CopyKeysNeverReachClipboardOrPrimary)
{
    // Each key is tried with the password shown, then masked.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "masked");
        takeSelection(QStringLiteral("clipboard"), QStringLiteral("clipboard before"));
        takeSelection(QStringLiteral("primary"), QStringLiteral("primary before"));
        reveal(shown);
        input->deselect();
        // With the cursor at 0, shift+End selects the whole password.
        input->setCursorPosition(0);
        // Selects with the keyboard, then every copy and cut key; the last
        // one released tells that all arrived.
        EventCounter lastKey(input, [](QEvent *e) {
            // shift+Delete is the last key sent, and keys arrive in order, so its release means
            // every earlier key has arrived.
            return e->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Delete;
        });
        // 30 ms between keys. The four keys after the selection are copy (ctrl+c, ctrl+Insert) and
        // cut (ctrl+x, shift+Delete).
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("shift+End"),
                 QStringLiteral("ctrl+c"), QStringLiteral("ctrl+Insert"), QStringLiteral("ctrl+x"),
                 QStringLiteral("shift+Delete")});
        ASSERT_TRUE(waitUntil([&] { return lastKey.count() > 0; })) << "the keys did not arrive";
        // The selection and the text are both unchanged, so neither cut key removed anything.
        EXPECT_EQ(input->selectedText(), secret);
        EXPECT_EQ(input->text(), secret) << "cut took the text";
        EXPECT_EQ(selectionText(QStringLiteral("clipboard")), std::optional<QString>(QStringLiteral("clipboard before")));
        // A line edit gives a keyboard selection of shown text to PRIMARY
        // too; the field takes it back at once, so PRIMARY may be left empty
        // but never holds the password.
        const auto primary = selectionText(QStringLiteral("primary"));
        EXPECT_NE(primary, std::optional<QString>(secret));
        if (!shown) {
            // Only masked text never reaches PRIMARY at all, so it must still hold the other
            // client's text.
            EXPECT_EQ(primary, std::optional<QString>(QStringLiteral("primary before")));
        }
    }
}

} // namespace
