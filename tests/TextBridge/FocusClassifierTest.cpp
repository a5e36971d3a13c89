/*
 * Tests FocusClassifier against a FakeAccessibility tree. Each test builds a window, places the
 * focused element with a role, text, states or failing calls, then awaits classifyFocusedElement
 * for a native or web-engine target and checks the assessment, the role and the log lines. The
 * fixture swaps in a recording log sink for each test and puts the previous sink back afterwards.
 * Deadlines run on a SteppingClock; in the slow-bus test, each fake call charges its cost to that
 * clock, so time passes without waiting.
 */
#include "AxFixture.h"
#include "Foundation/Log.h"
#include "Foundation/RecordingLogSink.h"
#include "Foundation/SteppingClock.h"
#include "TestSupport.h"
#include "TextBridge/FocusClassifier.h"
#include "TextBridge/FocusRoles.h"

#include <functional>
#include <gtest/gtest.h>

using namespace solvane;
using namespace std::chrono_literals;
using R = AccessibleRole;
using test::AxApp;

namespace {

// Each test gets one default application `a`, with process id 4100; the helpers build a fresh
// classifier for every classification, so nothing is carried over between calls within a test.
class FocusClassifierTest : public ::testing::Test
{
protected:
    // setSink returns the sink it replaces; TearDown hands that back, so later tests log where
    // they did before.
    void SetUp() override { previous = Log::setSink(sink); }
    void TearDown() override { Log::setSink(previous); }

    // The sink is cleared first, so lines() returns only the records of this one classification.
    FocusClassifier::Verdict classifyFocus(TargetAppClass target, std::optional<qint32> pid)
    {
        sink->clear();
        FocusClassifier classifier(a.ax);
        return test::await(classifier.classifyFocusedElement(target, pid));
    }

    // Every record is also checked to be in the "textbridge" category at Default level, so a line
    // logged elsewhere or at another level fails the test.
    QStringList lines() const
    {
        QStringList out;
        for (const auto &record : sink->records()) {
            EXPECT_EQ(record.category, "textbridge");
            EXPECT_EQ(record.level, LogLevel::Default);
            out << record.message;
        }
        return out;
    }

    // Adds the element and moves the focus to it. With withRange it gets the text "x" and a
    // collapsed selection {0, 0}, the readable range that the generic test takes as text input.
    AccessibleElement focusOn(AccessibleElement parent, R role, bool settable = false, bool withRange = false)
    {
        FakeAccessibility::Node node;
        node.role = role;
        node.settable = settable;
        if (withRange) {
            node.text = QStringLiteral("x");
            node.selection = TextRange{0, 0};
        }
        auto element = a.ax->addElement(parent, node);
        a.ax->setFocus(element);
        return element;
    }

    AxApp a;
    std::shared_ptr<RecordingLogSink> sink = std::make_shared<RecordingLogSink>();
    std::shared_ptr<LogSink> previous;
};

} // namespace

// Each case adds a new child under the window and focuses it; earlier elements stay in the tree,
// unfocused, and the verdict's role echoes the focused element's role.
TEST_F(FocusClassifierTest, RoleTablesDecide)
{
    struct Case
    {
        R role;
        TargetAppClass target;
        FocusAssessment expected;
    };
    // One role can end differently by target: a spin button is editable in a web engine but
    // unknown natively, where it is not settable and has no range; a split pane is nonInput in a
    // web engine and unknown natively.
    const Case cases[] = {
        {R::text, TargetAppClass::native, FocusAssessment::editable},
        {R::entry, TargetAppClass::webEngine, FocusAssessment::editable},
        {R::comboBox, TargetAppClass::native, FocusAssessment::editable},
        {R::pushButton, TargetAppClass::native, FocusAssessment::nonInput},
        {R::listItem, TargetAppClass::webEngine, FocusAssessment::nonInput},
        {R::tableRow, TargetAppClass::native, FocusAssessment::nonInput},
        {R::label, TargetAppClass::native, FocusAssessment::nonInput},
        {R::staticText, TargetAppClass::webEngine, FocusAssessment::nonInput},
        {R::spinButton, TargetAppClass::webEngine, FocusAssessment::editable},
        {R::spinButton, TargetAppClass::native, FocusAssessment::unknown}, // generic test: nothing answers
        {R::dialog, TargetAppClass::webEngine, FocusAssessment::unknown},
        {R::splitPane, TargetAppClass::webEngine, FocusAssessment::nonInput},
        {R::splitPane, TargetAppClass::native, FocusAssessment::unknown},
    };
    for (const auto &c : cases) {
        focusOn(a.window, c.role);
        const auto verdict = classifyFocus(c.target, a.pid);
        EXPECT_EQ(verdict.assessment, c.expected) << FocusRoles::roleName(c.role).toStdString() << " "
                                                  << caseName(c.target).toStdString();
        EXPECT_EQ(verdict.role, c.role);
    }
}

// An item or a cell edited in place takes text by what it offers, whatever
// its role and states; a list's items (GTK 3's, Qt's) offer their text
// with a caret, but not for editing, and stay what their role says.
TEST_F(FocusClassifierTest, AnItemOrCellIsAnEditorWhereItOffersItsTextForEditingWithACaret)
{
    // The five ways an element may present its text; only editableTextWithCaret, and only for a
    // native target, expects an editor.
    enum class Offers { nothing, textWithCaret, editableTextNoCaret, editableTextWithCaret, readOnlyEditableText };
    const struct
    {
        const char *name;
        Offers offers;
        bool editor;
    } offered[] = {
        {"nothing", Offers::nothing, false},
        {"its text with a caret (a list's item)", Offers::textWithCaret, false},
        {"its text for editing, no caret", Offers::editableTextNoCaret, false},
        {"its text for editing with a caret", Offers::editableTextWithCaret, true},
        {"the same, read-only", Offers::readOnlyEditableText, false},
    };
    for (const R role : {R::listItem, R::tableCell, R::label, R::pushButton}) {
        for (const auto &o : offered) {
            for (const TargetAppClass target : {TargetAppClass::native, TargetAppClass::webEngine}) {
                // A fresh application for each of the 4 × 5 × 2 = 40 combinations, so no earlier
                // element or focus leaks in.
                AxApp app;
                FakeAccessibility::Node node;
                node.role = role;
                // Text and a caret at its end, {4, 4} in "cell", for every offer except nothing
                // and editable text without a caret.
                if (o.offers != Offers::nothing && o.offers != Offers::editableTextNoCaret) {
                    node.text = QStringLiteral("cell");
                    node.selection = TextRange{4, 4};
                }
                node.editableText = o.offers == Offers::editableTextNoCaret || o.offers == Offers::editableTextWithCaret
                                    || o.offers == Offers::readOnlyEditableText;
                // Read-only on top of editable text with a caret: this alone turns the editor case
                // into nonInput.
                if (o.offers == Offers::readOnlyEditableText)
                    node.states.set(AccessibleState::readOnly, true);
                app.ax->setFocus(app.ax->addElement(app.window, node));
                FocusClassifier classifier(app.ax);
                const auto verdict = test::await(classifier.classifyFocusedElement(target, app.pid));
                // A page offers every text for editing: there the role decides.
                const bool editor = o.editor && target == TargetAppClass::native;
                EXPECT_EQ(verdict.assessment, editor ? FocusAssessment::editable : FocusAssessment::nonInput)
                    << FocusRoles::roleName(role).toStdString() << " offering " << o.name << " in "
                    << caseName(target).toStdString();
            }
        }
    }
}

// One line for a plain editable field: the assessment's name, the role's name and the target's
// case name, with no detail line.
TEST_F(FocusClassifierTest, VerdictLineCarriesCaseNamesAndRole)
{
    focusOn(a.window, R::text);
    classifyFocus(TargetAppClass::native, a.pid);
    EXPECT_EQ(lines(), QStringList({"focus classify: editable role=text target=native"}));
}

// Editable makes a section editable; adding readOnly while editable stays set brings it back to
// unknown.
TEST_F(FocusClassifierTest, EditableStateMakesAnyElementEditable)
{
    auto section = focusOn(a.window, R::section);
    a.ax->node(section).states.set(AccessibleState::editable);
    EXPECT_EQ(classifyFocus(TargetAppClass::webEngine, a.pid).assessment, FocusAssessment::editable);
    a.ax->node(section).states.set(AccessibleState::readOnly);
    EXPECT_EQ(classifyFocus(TargetAppClass::webEngine, a.pid).assessment, FocusAssessment::unknown);
}

// A web-engine section with no children is unknown; the second log line spells out why: not
// settable, no range, an empty subtree.
TEST_F(FocusClassifierTest, WebEngineGroupsJudgedByTheirSubtree)
{
    auto group = focusOn(a.window, R::section);
    EXPECT_EQ(classifyFocus(TargetAppClass::webEngine, a.pid).assessment, FocusAssessment::unknown);
    EXPECT_EQ(lines().value(1), "focus classify detail: settable=false range=false subtree=empty");

    // A static text, a link and an image, one of them nested: nothing below can take text, so the
    // group is nonInput.
    a.add(group, R::staticText);
    auto nested = a.add(group, R::section);
    a.add(nested, R::link);
    a.add(nested, R::image);
    EXPECT_EQ(classifyFocus(TargetAppClass::webEngine, a.pid).assessment, FocusAssessment::nonInput);

    // A text field somewhere in the first 24 descendants keeps it open.
    auto deeper = a.add(nested, R::section);
    a.add(deeper, R::entry);
    EXPECT_EQ(classifyFocus(TargetAppClass::webEngine, a.pid).assessment, FocusAssessment::unknown);

    // A web view shown as a filler over a page whose tree stays closed (Qt's
    // web engine): the page may hold the field.
    auto view = focusOn(a.window, R::filler);
    a.add(view, R::documentWeb);
    EXPECT_EQ(classifyFocus(TargetAppClass::webEngine, a.pid).assessment, FocusAssessment::unknown);
}

// Native panel: with no children only settable decides; two buttons and nothing else give
// nonInput.
TEST_F(FocusClassifierTest, NativeGroupsUseTheGenericTestUnlessOnlyControlsBelow)
{
    auto group = focusOn(a.window, R::panel);
    // No children: the generic test decides.
    EXPECT_EQ(classifyFocus(TargetAppClass::native, a.pid).assessment, FocusAssessment::unknown);
    a.ax->node(group).settable = true;
    EXPECT_EQ(classifyFocus(TargetAppClass::native, a.pid).assessment, FocusAssessment::editable);
    // Cleared again, so the nonInput that follows comes from the buttons alone.
    a.ax->node(group).settable = false;

    a.add(group, R::pushButton);
    a.add(group, R::pushButton);
    EXPECT_EQ(classifyFocus(TargetAppClass::native, a.pid).assessment, FocusAssessment::nonInput);

    // A label below: the generic test decides again (a readable range → editable).
    a.add(group, R::label);
    // Text with a collapsed selection gives the panel a readable range, which the generic test
    // takes as editable now that a label sits among the buttons.
    a.ax->node(group).text = QStringLiteral("x");
    a.ax->node(group).selection = TextRange{0, 0};
    EXPECT_EQ(classifyFocus(TargetAppClass::native, a.pid).assessment, FocusAssessment::editable);
}

// A generic element holding the focus is judged by what is around it. In a
// list it takes no text (GTK 4's list view shows a row's content as a panel
// in a list item), unless a field is below it. In GTK 4, which gives every
// widget that takes text a text role, one that offers no text takes none
// (its tree view: a filler over its column headers, no rows shown).
// Elsewhere it stays unknown: a toolkit may draw text of its own there.
TEST_F(FocusClassifierTest, AGenericElementIsJudgedByTheListItSitsInAndInGtk4ByWhatItOffers)
{
    // The two toolkits differ only in their version.
    const AccessibleToolkit gtk4{QStringLiteral("GTK"), QStringLiteral("4.8.3")};
    const AccessibleToolkit gtk3{QStringLiteral("GTK"), QStringLiteral("3.24.38")};
    // A row's content: a panel in a list item of a list, with `below` in it.
    const auto inARow = [](AxApp &app, R below) {
        const auto row = app.add(app.add(app.window, R::list), R::listItem);
        const auto content = app.add(row, R::panel);
        app.add(content, below);
        return content;
    };
    // A filler over column headers (buttons with labels), in a panel.
    const auto overHeaders = [](AxApp &app, R) {
        const auto tree = app.add(app.add(app.window, R::panel), R::filler);
        app.add(app.add(tree, R::pushButton), R::label);
        app.add(app.add(tree, R::pushButton), R::label);
        return tree;
    };
    // A case with no toolkit never calls setToolkit, so the application reports none.
    const struct
    {
        const char *name;
        std::optional<AccessibleToolkit> toolkit;
        std::function<AccessibleElement(AxApp &, R)> build;
        R below;
        std::function<void(AxApp &, AccessibleElement)> alter;
        FocusAssessment expected;
    } cases[] = {
        {"a row's content, in GTK 4", gtk4, inARow, R::label, nullptr, FocusAssessment::nonInput},
        {"a row's content, whatever the toolkit", std::nullopt, inARow, R::label, nullptr, FocusAssessment::nonInput},
        {"a row holding a field", gtk4, inARow, R::entry, nullptr, FocusAssessment::unknown},
        {"GTK 4's tree view", gtk4, overHeaders, R::label, nullptr, FocusAssessment::nonInput},
        {"the same in GTK 3", gtk3, overHeaders, R::label, nullptr, FocusAssessment::unknown},
        {"the same where the toolkit is not told", std::nullopt, overHeaders, R::label, nullptr, FocusAssessment::unknown},
        {"a GTK 4 element offering text", gtk4, overHeaders, R::label,
         [](AxApp &app, AccessibleElement focus) {
             app.ax->node(focus).text = QStringLiteral("x");
             app.ax->node(focus).selection = TextRange{0, 0};
         },
         FocusAssessment::editable},
        // What is not known in time does not make it one.
        {"a GTK 4 element whose text does not answer in time", gtk4, overHeaders, R::label,
         [](AxApp &app, AccessibleElement focus) {
             app.ax->failCall(FakeAccessibility::Call::selectedTextRange, AccessibilityError::timedOut, focus);
         },
         FocusAssessment::nonInput},
        // GTK 4 gives no role to some of its elements (a row being made again).
        {"a GTK 4 element of no role, in a row", gtk4, inARow, R::label,
         [](AxApp &app, AccessibleElement focus) { app.ax->node(focus).role = R::invalid; }, FocusAssessment::nonInput},
        {"an element of no role elsewhere", gtk3, inARow, R::label,
         [](AxApp &app, AccessibleElement focus) { app.ax->node(focus).role = R::invalid; }, FocusAssessment::unknown},
    };
    // Each case gets a fresh application; alter runs before the focus is set, so its changes are
    // in place when the classifier reads them. Every case is judged as a native target.
    for (const auto &c : cases) {
        AxApp app;
        if (c.toolkit)
            app.ax->setToolkit(app.app, *c.toolkit);
        const AccessibleElement focus = c.build(app, c.below);
        if (c.alter)
            c.alter(app, focus);
        app.ax->setFocus(focus);
        FocusClassifier classifier(app.ax);
        EXPECT_EQ(test::await(classifier.classifyFocusedElement(TargetAppClass::native, app.pid)).assessment, c.expected)
            << c.name;
    }
}

// A view the application draws itself shows as a generic element over its
// viewport and scroll bars (an editor of its own, in Qt): those tell nothing,
// so what the element offers decides, and one that offers nothing is not
// said to take no text. Controls below a generic element do tell.
TEST_F(FocusClassifierTest, AGenericElementOverItsViewportIsJudgedByWhatItOffers)
{
    // Same split as above: the verdict for an element offering nothing depends on the toolkit.
    const AccessibleToolkit qt5{QStringLiteral("Qt"), QStringLiteral("5.15.8")};
    const AccessibleToolkit gtk4{QStringLiteral("GTK"), QStringLiteral("4.8.3")};
    // A selection of six characters, a range that is not collapsed.
    const auto withText = [](AxApp &app, AccessibleElement view) {
        app.ax->node(view).text = QStringLiteral("we should meet on monday");
        app.ax->node(view).selection = TextRange{0, 6};
    };
    const struct
    {
        const char *name;
        AccessibleToolkit toolkit;
        QList<R> below;
        bool offersText;
        FocusAssessment expected;
    } cases[] = {
        {"an editor over its viewport, offering nothing", qt5, {R::filler}, false, FocusAssessment::unknown},
        {"the same with its scroll bars showing", qt5, {R::filler, R::filler, R::scrollBar, R::viewport}, false,
         FocusAssessment::unknown},
        {"an editor over its viewport, offering a text with a caret", qt5, {R::filler}, true, FocusAssessment::editable},
        {"a panel of buttons", qt5, {R::pushButton, R::pushButton}, false, FocusAssessment::nonInput},
        {"a panel of buttons over a filler", qt5, {R::filler, R::pushButton}, false, FocusAssessment::nonInput},
        {"a GTK 4 element over fillers, offering nothing", gtk4, {R::filler, R::filler}, false, FocusAssessment::nonInput},
    };
    for (const auto &c : cases) {
        AxApp app;
        app.ax->setToolkit(app.app, c.toolkit);
        // The view is a filler under a split pane under the window; each role in `below` becomes
        // its direct child.
        const auto view = app.add(app.add(app.window, R::splitPane), R::filler);
        for (const R role : c.below)
            app.add(view, role);
        if (c.offersText)
            withText(app, view);
        app.ax->setFocus(view);
        FocusClassifier classifier(app.ax);
        EXPECT_EQ(test::await(classifier.classifyFocusedElement(TargetAppClass::native, app.pid)).assessment, c.expected)
            << c.name;
    }
}

// GTK 4's tree view (a filler over its column headers) in an application
// slow to answer: the verdict is in by the deadline, and it is the list's.
TEST_F(FocusClassifierTest, AGtk4TreeViewIsToldAsOneWhenTheBusAnswersSlowly)
{
    // Six columns of a button, two panels, then a label and a filler: 5 elements each, 30 in all,
    // at most four levels below the tree, more than the 24 the census counts.
    a.ax->setToolkit(a.app, AccessibleToolkit{QStringLiteral("GTK"), QStringLiteral("4.8.3")});
    const auto tree = a.add(a.add(a.window, R::scrollPane), R::filler);
    for (int column = 0; column < 6; ++column) {
        const auto header = a.add(a.add(a.add(tree, R::pushButton), R::panel), R::panel);
        a.add(header, R::label);
        a.add(header, R::filler);
    }
    a.ax->setFocus(tree);
    // Each call charges its cost to the stepping clock. At 0 ms the clock never moves; at 40 ms
    // the 500 ms deadline is passed on the 13th call, at 520 ms, within the allowed 540 ms.
    for (const Duration cost : {Duration(0ms), Duration(20ms), Duration(40ms)}) {
        auto slow = std::make_shared<SteppingClock>();
        a.ax->setCallCost(cost, [slow](Duration d) { slow->spend(d); });
        FocusClassifier classifier(a.ax);
        const TimePoint start = slow->now();
        const auto verdict = test::await(classifier.classifyFocusedElement(TargetAppClass::native, a.pid, Deadline(slow, 500ms)));
        // The same nonInput whether the census ran to its end or was cut off at the deadline.
        EXPECT_EQ(verdict.assessment, FocusAssessment::nonInput) << toSeconds(cost) * 1000 << " ms a call";
        EXPECT_LE(slow->now() - start, 500ms + cost);
    }
}

// A role that cannot be read yields unknown with no role, logged as role=nil.
TEST_F(FocusClassifierTest, UnreadableRoles)
{
    auto element = focusOn(a.window, R::text);
    a.ax->failCall(FakeAccessibility::Call::role, AccessibilityError::failed, element);
    EXPECT_EQ(classifyFocus(TargetAppClass::webEngine, a.pid), (FocusClassifier::Verdict{FocusAssessment::unknown, std::nullopt}));
    EXPECT_EQ(lines(), QStringList({"focus classify: unknown role=nil target=webEngine"}));
    // The role still fails, yet settable alone makes the element editable for a native target.
    a.ax->node(element).settable = true;
    EXPECT_EQ(classifyFocus(TargetAppClass::native, a.pid).assessment, FocusAssessment::editable);
}

// A bus or application that does not answer by the deadline is told apart
// from one that answers what cannot be judged.
TEST_F(FocusClassifierTest, WhatIsNotToldInTimeIsToldApartFromWhatCannotBeTold)
{
    using Call = FakeAccessibility::Call;
    struct Case
    {
        const char *name;
        std::function<void(AxApp &, AccessibleElement)> arrange;
        TargetAppClass target;
        FocusAssessment expected;
    };
    // 600 ms is past the 500 ms deadline used below, so any delayed call is not answered in time.
    const auto late = [](AxApp &app, Call call) { app.ax->setCallLatency(call, 600ms); };
    // Delays both ways of finding the focus: the desktop's and the application's.
    const auto focusLate = [late](AxApp &app, AccessibleElement) {
        late(app, Call::systemFocusedElement);
        late(app, Call::applicationFocusedElement);
    };
    // Only late calls give unanswered; a failed call gives none or unknown. A late desktop is
    // covered by the application's focus, and a late role is covered by a settable element.
    const Case cases[] = {
        {"the focus not told by the desktop nor the application", focusLate, TargetAppClass::native, FocusAssessment::unanswered},
        {"the same in a web engine", focusLate, TargetAppClass::webEngine, FocusAssessment::unanswered},
        {"the application itself not found in time",
         [late](AxApp &app, AccessibleElement) {
             late(app, Call::systemFocusedElement);
             late(app, Call::applicationElement);
         },
         TargetAppClass::native, FocusAssessment::unanswered},
        {"the desktop late, the application telling its focus",
         [late](AxApp &app, AccessibleElement) { late(app, Call::systemFocusedElement); }, TargetAppClass::native,
         FocusAssessment::nonInput},
        {"the focus asked in vain, an application that answers it has none",
         [](AxApp &app, AccessibleElement) {
             app.ax->failCall(Call::systemFocusedElement, AccessibilityError::failed);
             app.ax->setApplicationFocus(app.app, std::nullopt);
         },
         TargetAppClass::native, FocusAssessment::none},
        {"its role not read in time, offering nothing",
         [late](AxApp &app, AccessibleElement) { late(app, Call::role); }, TargetAppClass::native, FocusAssessment::unanswered},
        {"the same in a web engine", [late](AxApp &app, AccessibleElement) { late(app, Call::role); },
         TargetAppClass::webEngine, FocusAssessment::unanswered},
        {"its role not read in time, offering text",
         [late](AxApp &app, AccessibleElement focus) {
             late(app, Call::role);
             app.ax->node(focus).settable = true;
         },
         TargetAppClass::native, FocusAssessment::editable},
        {"its role refused, offering nothing",
         [](AxApp &app, AccessibleElement focus) { app.ax->failCall(Call::role, AccessibilityError::failed, focus); },
         TargetAppClass::native, FocusAssessment::unknown},
    };
    // The focus is a push button, so any case whose calls all answer ends as nonInput, as the case
    // of the late desktop does.
    for (const Case &c : cases) {
        AxApp app;
        const auto focus = app.add(app.window, R::pushButton);
        app.ax->setFocus(focus);
        c.arrange(app, focus);
        FocusClassifier classifier(app.ax);
        auto clock = std::make_shared<SteppingClock>();
        const auto verdict = test::await(classifier.classifyFocusedElement(c.target, app.pid, Deadline(clock, 500ms)));
        EXPECT_EQ(verdict.assessment, c.expected) << c.name;
    }
}

// With the window's focused state cleared and the focus on a web document with nothing below it,
// the verdict is nonInput and keeps the document's role.
TEST_F(FocusClassifierTest, WebAreaWithoutFieldIsNonInput)
{
    focusOn(a.window, R::documentWeb);
    a.ax->node(a.window).states.set(AccessibleState::focused, false);
    const auto verdict = classifyFocus(TargetAppClass::webEngine, a.pid);
    EXPECT_EQ(verdict, (FocusClassifier::Verdict{FocusAssessment::nonInput, R::documentWeb}));
}

// With no process id the verdict is none, and the log says there was no frontmost application.
TEST_F(FocusClassifierTest, NoFocusVerdicts)
{
    a.ax->setFocus(std::nullopt);
    EXPECT_EQ(classifyFocus(TargetAppClass::native, std::nullopt).assessment, FocusAssessment::none);
    EXPECT_EQ(lines(), QStringList({"focus classify: none role=nil target=native (no frontmost app)"}));

    // A second window with no focus: the log gives the window count and that the application
    // affirms no focus.
    auto second = a.add(a.app, R::frame);
    a.ax->setWindow(second);
    EXPECT_EQ(classifyFocus(TargetAppClass::native, a.pid).assessment, FocusAssessment::none);
    EXPECT_EQ(lines(), QStringList({"focus classify: none role=nil target=native (app exposes 2 windows, affirms no focus)"}));

    // A failed windows call makes the application mute: unknown, with the error code and a count
    // of 0 in the log.
    a.ax->failCall(FakeAccessibility::Call::windows, AccessibilityError::failed);
    EXPECT_EQ(classifyFocus(TargetAppClass::webEngine, a.pid).assessment, FocusAssessment::unknown);
    EXPECT_EQ(lines(), QStringList({QStringLiteral("focus classify: unknown role=nil target=webEngine (app AX-mute: windows err=%1 count=0)")
                                        .arg(accessibilityErrorCode(AccessibilityError::failed))}));

    // Not answered in time: told apart.
    a.ax->clearFailures();
    // A timed-out windows call makes the application late: unanswered, and the log gives only the
    // error code.
    a.ax->failCall(FakeAccessibility::Call::windows, AccessibilityError::timedOut);
    EXPECT_EQ(classifyFocus(TargetAppClass::webEngine, a.pid).assessment, FocusAssessment::unanswered);
    EXPECT_EQ(lines(), QStringList({QStringLiteral("focus classify: unanswered role=nil target=webEngine (app late: windows err=%1)")
                                        .arg(accessibilityErrorCode(AccessibilityError::timedOut))}));
}

// The desktop cannot tell the focus, so the application's own focus, an entry, decides.
TEST_F(FocusClassifierTest, SystemFocusFailureFallsBackToTheApplication)
{
    auto field = a.add(a.window, R::entry);
    a.ax->setApplicationFocus(a.app, field);
    a.ax->failCall(FakeAccessibility::Call::systemFocusedElement, AccessibilityError::failed);
    EXPECT_EQ(classifyFocus(TargetAppClass::native, a.pid).assessment, FocusAssessment::editable);
}

// A scroll pane of labels and an image is neither editable nor only controls, so it stays unknown.
// The detail line names each role it found below with its count, as "labelx3,imagex1".
TEST_F(FocusClassifierTest, ScrollAreaLogsItsDetail)
{
    auto scroll = focusOn(a.window, R::scrollPane);
    a.add(scroll, R::label);
    a.add(scroll, R::label);
    a.add(scroll, R::label);
    a.add(scroll, R::image);
    classifyFocus(TargetAppClass::native, a.pid);
    EXPECT_EQ(lines(), QStringList({"focus classify: unknown role=scroll pane target=native",
                                    "focus classify detail: settable=false range=false subtree=labelx3,imagex1"}));
}

// The census is read directly, without any focus: 30 siblings are counted only up to 24. In a
// chain of six sections only the first four levels are counted. The root's own role is never
// counted.
TEST_F(FocusClassifierTest, CensusStopsAtTwentyFourAndDepthFour)
{
    FocusClassifier classifier(a.ax);
    auto root = a.add(a.window, R::panel);
    for (int i = 0; i < 30; ++i)
        a.add(root, R::label);
    auto census = test::await(classifier.subtreeRoleCensus(root));
    EXPECT_EQ(FocusClassifier::censusText(census), "labelx24");

    auto chainRoot = a.add(a.window, R::panel);
    auto level = chainRoot;
    for (int depth = 1; depth <= 6; ++depth)
        level = a.add(level, R::section);
    census = test::await(classifier.subtreeRoleCensus(chainRoot));
    EXPECT_EQ(FocusClassifier::censusText(census), "sectionx4");
}
