/*
 * Tests how DesktopRewritePlaceProbe builds a RewritePlace from three inputs: the frontmost
 * application, the accessibility focus and the set of processes running a terminal. The Desktop
 * fixture wires fakes of all three into the probe and seeds an editor (pid 4242) with a text field
 * and a program (pid 777) with a terminal-role field. Each test picks the frontmost pid and the
 * focused element, then awaits currentPlace. The place reports the pid, the window and the focused
 * field. The field is kept only when the focus lies in the front application and accessibility is
 * trusted.
 */
#include "Rewrite/DesktopRewritePlaceProbe.h"

#include "Platform/Accessibility/FakeAccessibility.h"
#include "Platform/Workspace/FakeTerminalProcesses.h"
#include "Platform/Workspace/FakeWorkspace.h"
#include "TestSupport.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

// The probe holds the same fakes, so changes made after construction reach later currentPlace
// calls. The probe is declared after the fakes, which it needs to be built from, because members
// are initialized in declaration order.
struct Desktop
{
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeTerminalProcesses> terminals = std::make_shared<FakeTerminalProcesses>();
    DesktopRewritePlaceProbe probe{workspace, accessibility, terminals};
    AccessibleElement editorField;
    AccessibleElement terminalField;

    Desktop()
    {
        // The second value is the window id that the place reports for this pid, as the first test
        // checks.
        workspace->addApplication({4242, 0x1a00003, "editor", "Editor", "/usr/bin/editor", "editor", "Editor"});
        workspace->addApplication({777, 0x2200001, "term", "Term", "/usr/bin/term", "term", "Term"});
        const auto editor = accessibility->addApplication(4242);
        FakeAccessibility::Node field;
        field.role = AccessibleRole::text;
        editorField = accessibility->addElement(editor, field);
        const auto terminal = accessibility->addApplication(777);
        field.role = AccessibleRole::terminal;
        terminalField = accessibility->addElement(terminal, field);
    }

    // Waits until the probe's asynchronous lookup finishes. Nothing means there is no place.
    std::optional<RewritePlace> place() { return test::await(probe.currentPlace()); }
};

} // namespace

TEST(DesktopRewritePlaceProbeTest, FrontWindowWithItsFocusedField)
{
    Desktop desktop;
    desktop.workspace->setFrontmost(4242);
    desktop.accessibility->setFocus(desktop.editorField);
    const auto place = desktop.place();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->pid, 4242);
    EXPECT_EQ(place->window, 0x1a00003u);
    // A field is identified by its element's service joined to its path.
    EXPECT_EQ(place->field, desktop.editorField.service + desktop.editorField.path);
}

TEST(DesktopRewritePlaceProbeTest, FieldOnlyWhenTheBusKnowsOneInTheFrontApplication)
{
    Desktop desktop;
    desktop.workspace->setFrontmost(4242);
    // Focus still reported in the application the user left.
    desktop.accessibility->setFocus(desktop.terminalField);
    auto place = desktop.place();
    ASSERT_TRUE(place);
    // A focus in another application gives an empty field, but a place is still returned.
    EXPECT_EQ(place->field, QString());

    desktop.accessibility->setFocus(desktop.editorField);
    // Without accessibility trust the field is empty, while the pid is still reported.
    desktop.accessibility->setTrusted(false);
    place = desktop.place();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->pid, 4242);
    EXPECT_EQ(place->field, QString());
}

TEST(DesktopRewritePlaceProbeTest, NoActiveWindowIsNoPlace)
{
    Desktop desktop;
    desktop.workspace->setFrontmost(std::nullopt);
    // A missing front window gives no place at all, not a place with empty values.
    EXPECT_FALSE(desktop.place());
}

// A paste at a terminal's prompt changes none of its text: the place says
// whether it is one, for the sentence that ends the rewrite. An application
// that runs a terminal is one where its focus is on the terminal's view (Qt's
// shows as a filler), not in its own editor.
TEST(DesktopRewritePlaceProbeTest, ATerminalIsToldByItsNameOrByAFocusOnTheTerminalItRuns)
{
    // 900 is known by name alone. For 901 and 902, listed as running a terminal, the focus
    // decides: a filler-role element counts and a text element does not. 4242 is neither.
    Desktop desktop;
    desktop.workspace->addApplication({900, 0x2600001, "qterminal", "qterminal", "/usr/bin/qterminal", "qterminal", "QTerminal"});
    desktop.workspace->addApplication({901, 0x2700001, "console", "Console", "/usr/bin/console", "org.example.Console", "Console"});
    desktop.workspace->addApplication({902, 0x2800001, "ide", "Ide", "/usr/bin/ide", "org.example.Ide", "Ide"});
    FakeAccessibility::Node node;
    node.role = AccessibleRole::filler;
    const auto qterminalView = desktop.accessibility->addElement(desktop.accessibility->addApplication(900), node);
    const auto consoleView = desktop.accessibility->addElement(desktop.accessibility->addApplication(901), node);
    const auto ide = desktop.accessibility->addApplication(902);
    const auto ideTerminal = desktop.accessibility->addElement(ide, node);
    node.role = AccessibleRole::text;
    const auto ideEditor = desktop.accessibility->addElement(ide, node);
    // The pids treated as hosting a terminal; 900 and 4242 are not among them.
    desktop.terminals->running = {901, 902};

    const struct
    {
        const char *name;
        qint32 pid;
        AccessibleElement focus;
        bool terminal;
    } cases[] = {
        {"a terminal emulator known by name", 900, qterminalView, true},
        {"an application that runs a terminal, its view focused", 901, consoleView, true},
        {"an editor with a terminal pane, the pane focused", 902, ideTerminal, true},
        {"the same editor, its text focused", 902, ideEditor, false},
        {"an editor running no terminal", 4242, desktop.editorField, false},
    };
    for (const auto &c : cases) {
        desktop.workspace->setFrontmost(c.pid);
        desktop.accessibility->setFocus(c.focus);
        const auto place = desktop.place();
        ASSERT_TRUE(place) << c.name;
        EXPECT_EQ(place->terminal, c.terminal) << c.name;
    }
}
