#include "AxFixture.h"
#include "Foundation/TestClock.h"
#include "TestSupport.h"
#include "TextBridge/FocusRoles.h"
#include "TextBridge/FocusedField.h"

#include <gtest/gtest.h>

using namespace solvane;
using R = AccessibleRole;
using test::AxApp;

TEST(FocusedFieldTest, ProbeAnchorsOneLineFieldAtItsFrame)
{
    AxApp a;
    auto field = a.addText(a.window, R::text, QRect(100, 100, 300, 22), "hello world", TextRange{0, 5});
    a.ax->setFocus(field);
    auto probed = test::await(FocusedField::probe(a.ax, Clock::system(), a.pid));
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->anchor, QRect(100, 100, 300, 22));
    EXPECT_EQ(probed->window, QRect(0, 0, 1000, 800));
    EXPECT_EQ(probed->hasSelection, true);
}

TEST(FocusedFieldTest, ProbeAnchorsPageFillingEditorAtTheCaretOrNotAtAll)
{
    AxApp a;
    auto editor = a.addText(a.window, R::text, QRect(0, 0, 950, 760), "text");
    a.ax->setFocus(editor);
    auto probed = test::await(FocusedField::probe(a.ax, Clock::system(), a.pid));
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->anchor, QRect(4, 2, 1, 16));
    EXPECT_EQ(probed->hasSelection, false);

    a.ax->node(editor).rangeBounds = QRect(4, 2, 1, 3);
    EXPECT_FALSE(test::await(FocusedField::probe(a.ax, Clock::system(), a.pid)));
}

TEST(FocusedFieldTest, AFieldNotLaidOutYetHasNoAnswerUntilItIs)
{
    // A page that is still loading names the focused field, and knows its
    // caret, before the field has a place: extents of -1 all round.
    AxApp a;
    auto field = a.addText(a.window, R::text, QRect(150, 140, 600, 600), "first line");
    a.ax->setFocus(field);
    a.ax->node(field).frame = QRect(-1, -1, -1, -1);
    EXPECT_FALSE(test::await(FocusedField::probe(a.ax, Clock::system(), a.pid))) << "the caret stood in for the field's corner";

    a.ax->node(field).frame = QRect(150, 140, 600, 600);
    const auto probed = test::await(FocusedField::probe(a.ax, Clock::system(), a.pid));
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->frame, QRect(150, 140, 600, 600));
}

TEST(FocusedFieldTest, ProbeNeverAnswersForPasswordFieldsOrToolbarSearch)
{
    AxApp a;
    auto password = a.addText(a.window, R::passwordText, QRect(10, 10, 200, 22), "secret", TextRange{0, 6});
    a.ax->setFocus(password);
    EXPECT_FALSE(test::await(FocusedField::probe(a.ax, Clock::system(), a.pid)));
    EXPECT_EQ(a.ax->callCount(FakeAccessibility::Call::selectedText), 0);
    EXPECT_EQ(a.ax->callCount(FakeAccessibility::Call::selectedTextRange), 0);

    auto toolbar = a.add(a.window, R::toolBar);
    auto search = a.addText(toolbar, R::entry, QRect(10, 10, 200, 22), "");
    a.ax->setFocus(search);
    EXPECT_FALSE(test::await(FocusedField::probe(a.ax, Clock::system(), a.pid)));

    // The same field inside a page inside the toolbar is probed.
    auto page = a.add(toolbar, R::documentWeb);
    auto pageField = a.addText(page, R::entry, QRect(10, 40, 200, 22), "");
    a.ax->setFocus(pageField);
    EXPECT_TRUE(test::await(FocusedField::probe(a.ax, Clock::system(), a.pid)));
}

TEST(FocusedFieldTest, ProbeLooksInsideAFocusedWebPage)
{
    AxApp a;
    auto page = a.add(a.window, R::documentWeb, QRect(0, 50, 1000, 750));
    auto section = a.add(page, R::section);
    auto field = a.addText(section, R::entry, QRect(40, 300, 400, 30), "draft", TextRange{0, 5});
    // The desktop reports the page; the keyboard focus sits on the field inside it.
    a.ax->setFocus(page);
    a.ax->node(page).states.set(AccessibleState::focused, false);
    a.ax->node(field).states.set(AccessibleState::focused);
    auto probed = test::await(FocusedField::probe(a.ax, Clock::system(), a.pid));
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->anchor, QRect(40, 300, 400, 30));

    // The field found in the page is not focused: back to the page, which is no text role.
    a.ax->node(field).states.set(AccessibleState::focused, false);
    a.ax->node(section).states.set(AccessibleState::focused);
    EXPECT_FALSE(test::await(FocusedField::probe(a.ax, Clock::system(), a.pid)));
}

// A word processor's document: each paragraph is an element of its own, a
// band across the page, and only the paragraph holding the caret answers
// for a caret or selection.
TEST(FocusedFieldTest, ProbeAnchorsAParagraphOfADocumentAtItsCaret)
{
    AxApp a;
    auto view = a.add(a.window, R::scrollPane, QRect(0, 100, 980, 640));
    auto document = a.add(view, R::documentText, QRect(0, 120, 960, 560));
    auto left = a.addText(document, R::paragraph, QRect(200, 300, 600, 19), "Dear reader,", std::nullopt);
    auto holding = a.addText(document, R::heading, QRect(200, 319, 600, 19), "The next line", TextRange{3, 3});
    a.ax->node(holding).rangeBounds = QRect(236, 319, 0, 19);
    a.ax->setFocus(holding);
    auto probed = test::await(FocusedField::probe(a.ax, Clock::system(), a.pid));
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->anchor, QRect(236, 319, 0, 19));
    EXPECT_EQ(probed->frame, QRect(0, 120, 960, 560)) << "the document is the field";
    EXPECT_EQ(probed->hasSelection, false);

    // The focus is still reported on the paragraph the caret has left.
    a.ax->setApplicationFocus(a.app, left);
    probed = test::await(FocusedField::probe(a.ax, Clock::system(), a.pid));
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->anchor, QRect(236, 319, 0, 19));
    EXPECT_EQ(probed->hasSelection, false);

    // No paragraph holds the caret: no anchor, least of all a paragraph's band.
    a.ax->node(holding).states.set(AccessibleState::focused, false);
    EXPECT_FALSE(test::await(FocusedField::probe(a.ax, Clock::system(), a.pid)));
}

TEST(FocusedFieldTest, SelectionStateFromRangeThenText)
{
    AxApp a;
    auto field = a.addText(a.window, R::text, QRect(10, 10, 300, 22), "abc", TextRange{1, 1});
    a.ax->setFocus(field);
    EXPECT_EQ(test::await(FocusedField::hasSelectionIn(a.ax, Clock::system(), a.pid)), false);

    a.ax->node(field).selection.reset();
    a.ax->node(field).selectedText = QStringLiteral("abc");
    EXPECT_EQ(test::await(FocusedField::hasSelectionIn(a.ax, Clock::system(), a.pid)), true);

    a.ax->node(field).selectedText.reset();
    a.ax->node(field).text.reset();
    EXPECT_EQ(test::await(FocusedField::hasSelectionIn(a.ax, Clock::system(), a.pid)), std::nullopt);

    a.ax->setFocus(std::nullopt);
    a.ax->setApplicationFocus(a.app, std::nullopt);
    EXPECT_EQ(test::await(FocusedField::hasSelectionIn(a.ax, Clock::system(), a.pid)), std::nullopt);

    // A spreadsheet's cell and its editor's paragraph report no selection
    // while the editor holds one, and a terminal's text does not follow what
    // it highlights: unknown, so a first tap waits for a second.
    for (const AccessibleRole role : {R::tableCell, R::paragraph, R::terminal}) {
        auto element = a.addText(a.window, role, QRect(10, 40, 80, 20), "hello big world", TextRange{6, 6});
        a.ax->setFocus(element);
        EXPECT_EQ(test::await(FocusedField::hasSelectionIn(a.ax, Clock::system(), a.pid)), std::nullopt)
            << FocusRoles::roleName(role).toStdString();
        a.ax->node(element).selection = TextRange{6, 9};
        EXPECT_EQ(test::await(FocusedField::hasSelectionIn(a.ax, Clock::system(), a.pid)), true)
            << FocusRoles::roleName(role).toStdString();
    }
}

TEST(FocusedFieldTest, WindowFrameAndUnknownProcess)
{
    AxApp a(4100, QRect(20, 30, 640, 480));
    EXPECT_EQ(test::await(FocusedField::focusedWindowFrame(a.ax, Clock::system(), a.pid)), QRect(20, 30, 640, 480));
    EXPECT_EQ(test::await(FocusedField::focusedWindowFrame(a.ax, Clock::system(), 9999)), std::nullopt);
    EXPECT_FALSE(test::await(FocusedField::probe(a.ax, Clock::system(), 9999)));
}

namespace {
QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, bool &done)
{
    co_await std::move(task);
    done = true;
}
} // namespace

TEST(FocusedFieldTest, EnableAccessibilityRetriesWhileTheApplicationIsNotReady)
{
    struct Case
    {
        const char *name;
        int busyAttempts;
        int expectedAttempts;
        Duration expectedWait;
    };
    const Case cases[] = {
        {"answers at once", 0, 1, Duration::zero()},
        {"busy for 2 s after launch", 4, 5, std::chrono::seconds(2)},
        {"never answers", 1000, 30, std::chrono::seconds(15)},
    };
    for (const auto &c : cases) {
        AxApp a;
        auto clock = std::make_shared<TestClock>();
        int attempts = 0;
        a.ax->setEnableHandler([&](std::optional<qint32>) -> AxResult<Unit> {
            ++attempts;
            if (attempts <= c.busyAttempts)
                return AccessibilityError::timedOut;
            return Unit{};
        });
        bool done = false;
        auto task = flagWhenDone(FocusedField::enableAccessibility(a.ax, clock, a.pid), done);
        const TimePoint start = clock->now();
        for (int step = 0; step < 100 && !done; ++step)
            clock->advance(std::chrono::milliseconds(500));
        TestClock::drainEvents();
        EXPECT_TRUE(done) << c.name;
        EXPECT_EQ(attempts, c.expectedAttempts) << c.name;
        EXPECT_LE(clock->now() - start, c.expectedWait + std::chrono::milliseconds(500)) << c.name;
    }
}
