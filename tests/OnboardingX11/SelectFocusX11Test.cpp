// A drop-down of a window left off the taskbar, against a real X server and
// window manager: however the list closes (an option picked by keyboard or
// by mouse, Escape), the keyboard is back in the window it opened from, not
// in the window behind it.

#include "DesignSystem/ShapeButton.h"
#include "Onboarding/OnboardingControls.h"
#include "Platform/Taskbar/X11TaskbarPresence.h"
#include "RunWhileServing.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::waitUntil;

namespace {

const QStringList languages{"English", "French", "German", "Spanish"};

// Runs xdotool while this process keeps answering X requests.
int runXdotool(const QStringList &arguments)
{
    return solvane::test::runWhileServing(QStringLiteral("xdotool"), arguments).exitCode;
}

// The window the window manager says is active.
quint64 activeWindow()
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    if (!process.waitForStarted(5000))
        return 0;
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 5000);
    return process.readAllStandardOutput().trimmed().toULongLong();
}

class SelectFocusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Another window the user had open, below ours: in the taskbar.
        behind.setWindowTitle(QStringLiteral("Behind"));
        behind.setGeometry(40, 40, 600, 500);
        behind.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&behind));

        front.setWindowTitle(QStringLiteral("Front"));
        auto *layout = new QVBoxLayout(&front);
        select = new SelectField(QStringLiteral("Native language"), QStringLiteral("Choose"), languages);
        layout->addWidget(select);
        layout->addStretch(1);
        takeKeyboardFocusIn(&front);
        front.setGeometry(200, 100, 420, 400);
        front.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&front));
        // Off the taskbar, as our windows are unless the user asks otherwise.
        taskbar.setShownInTaskbar(front.windowHandle(), false);
        ASSERT_EQ(runXdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                           QString::number(front.winId())}),
                  0);
        ASSERT_TRUE(waitUntil([&] { return front.isActiveWindow(); }, 3000));
        connect();
    }

    void connect()
    {
        QObject::connect(select, &SelectField::chosen, select, [this](const QString &option) {
            select->setSelection(option);
        });
    }

    // The keyboard is in the front window, for us and for the window manager,
    // and stays there.
    ::testing::AssertionResult keyboardIsInFront()
    {
        const auto inFront = [&] {
            return !select->isOpen() && front.isActiveWindow() && activeWindow() == front.winId();
        };
        if (!waitUntil(inFront, 3000))
            return ::testing::AssertionFailure()
                   << "the active window is " << activeWindow() << " (front " << front.winId() << ", behind "
                   << behind.winId() << ")";
        QTest::qWait(300);
        if (!inFront())
            return ::testing::AssertionFailure() << "the focus left the front window later";
        if (!select->face()->hasFocus())
            return ::testing::AssertionFailure() << "the field lost the focus";
        return ::testing::AssertionSuccess();
    }

    void openByKeyboard()
    {
        select->face()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return select->face()->hasFocus(); }));
        ASSERT_EQ(runXdotool({QStringLiteral("key"), QStringLiteral("space")}), 0);
        ASSERT_TRUE(waitUntil([&] { return select->isOpen() && select->popup()->isActiveWindow(); }, 3000))
            << "the list did not open with the keyboard in it";
    }

    QWidget behind;
    QWidget front;
    SelectField *select = nullptr;
    X11TaskbarPresence taskbar;
};

TEST_F(SelectFocusTest, AnOptionPickedByKeyboardGivesTheKeyboardBack)
{
    openByKeyboard();
    ASSERT_EQ(runXdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}), 0);
    EXPECT_TRUE(keyboardIsInFront());
    EXPECT_EQ(select->selection(), std::optional<QString>(QStringLiteral("French")));
}

// The keys start on the first option (nothing is selected yet), also with the
// pointer resting where the list opens: it lights a row only once it moves.
TEST_F(SelectFocusTest, TheKeysStartOnTheFirstOptionWhereverThePointerRests)
{
    const QPoint below = select->face()->mapToGlobal(QPoint(select->face()->width() / 2, select->face()->height() + 60));
    ASSERT_EQ(runXdotool({QStringLiteral("mousemove"), QString::number(below.x()), QString::number(below.y())}), 0);
    openByKeyboard();
    QTest::qWait(300);
    ASSERT_EQ(runXdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    EXPECT_TRUE(keyboardIsInFront());
    EXPECT_EQ(select->selection(), std::optional<QString>(languages.first()));
}

TEST_F(SelectFocusTest, AnOptionPickedByMouseGivesTheKeyboardBack)
{
    const QPoint face = select->face()->mapToGlobal(select->face()->rect().center());
    ASSERT_EQ(runXdotool({QStringLiteral("mousemove"), QString::number(face.x()), QString::number(face.y()),
                       QStringLiteral("click"), QStringLiteral("1")}),
              0);
    ASSERT_TRUE(waitUntil([&] { return select->isOpen() && select->popup()->isVisible(); }, 3000));
    QTest::qWait(200);
    auto *row = select->popup()->findChildren<QAbstractButton *>().value(2);
    ASSERT_NE(row, nullptr);
    const QPoint at = row->mapToGlobal(row->rect().center());
    ASSERT_EQ(runXdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QStringLiteral("1")}),
              0);
    EXPECT_TRUE(keyboardIsInFront());
    EXPECT_EQ(select->selection(), std::optional<QString>(QStringLiteral("German")));
}

TEST_F(SelectFocusTest, EscapeGivesTheKeyboardBack)
{
    openByKeyboard();
    ASSERT_EQ(runXdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    EXPECT_TRUE(keyboardIsInFront());
    EXPECT_EQ(select->selection(), std::nullopt);
}

} // namespace
