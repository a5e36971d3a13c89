#include "Rewrite/DesktopRewritePlaceProbe.h"

#include "Platform/Accessibility/FakeAccessibility.h"
#include "Platform/Workspace/FakeWorkspace.h"
#include "TestSupport.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

struct Desktop
{
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    DesktopRewritePlaceProbe probe{workspace, accessibility};
    AccessibleElement editorField;
    AccessibleElement terminalField;

    Desktop()
    {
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
    EXPECT_EQ(place->field, QString());

    desktop.accessibility->setFocus(desktop.editorField);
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
    EXPECT_FALSE(desktop.place());
}
