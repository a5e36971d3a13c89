/*
 * Checks FocusedPasswordField::isActive against a fake workspace and a fake accessibility tree.
 * The fixture builds one frontmost application, pid 4242, whose window holds a focused element
 * with the password role, and each test changes one piece of that picture. A role call that times
 * out, an untrusted accessibility connection and no frontmost application all give false rather
 * than an error.
 */
#include "ScreenCapture/FocusedPasswordField.h"

#include "Platform/Accessibility/FakeAccessibility.h"
#include "Platform/Workspace/FakeWorkspace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

class FocusedPasswordFieldTest : public ::testing::Test
{
protected:
    // The same pid 4242 is used for the workspace entry, the frontmost setting and the
    // accessibility application. The field is made that application's focus inside a frame that
    // setWindow marks as a window.
    FocusedPasswordFieldTest()
    {
        RunningApplication app;
        app.pid = 4242;
        app.window = 0x200001;
        app.identifier = QStringLiteral("org.example.editor");
        workspace.addApplication(app);
        workspace.setFrontmost(4242);
        application = accessibility.addApplication(4242, QStringLiteral("Editor"));
        FakeAccessibility::Node frame;
        frame.role = AccessibleRole::frame;
        window = accessibility.addElement(application, frame);
        accessibility.setWindow(window, true);
        FakeAccessibility::Node password;
        password.role = AccessibleRole::passwordText;
        field = accessibility.addElement(window, password);
        accessibility.setApplicationFocus(application, field);
    }

    // Blocks on the coroutine through test::await, passing a 300 ms limit to isActive.
    bool isActive() { return test::await(FocusedPasswordField::isActive(workspace, accessibility, std::chrono::milliseconds(300))); }

    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    AccessibleElement application;
    AccessibleElement window;
    AccessibleElement field;
};

TEST_F(FocusedPasswordFieldTest, FocusedPasswordFieldOfTheFrontmostApplication)
{
    EXPECT_TRUE(isActive());
}

TEST_F(FocusedPasswordFieldTest, OrdinaryFieldIsNot)
{
    // Only the role of the same focused element changes, so the role alone turns the answer to
    // false.
    accessibility.node(field).role = AccessibleRole::entry;
    EXPECT_FALSE(isActive());
}

TEST_F(FocusedPasswordFieldTest, PasswordFieldOfAnotherApplicationIsNot)
{
    RunningApplication other;
    other.pid = 5151;
    other.window = 0x300001;
    workspace.addApplication(other);
    // The new frontmost application has no focused element, while the password field of 4242 keeps
    // its focus behind it.
    accessibility.addApplication(5151);
    workspace.setFrontmost(5151);
    EXPECT_FALSE(isActive());
}

TEST_F(FocusedPasswordFieldTest, UnknownWhenTheDesktopCannotTell)
{
    // The three failure cases run in sequence. clearFailures and setTrusted(true) undo each one so
    // the next check fails only for its own reason.
    accessibility.failCall(FakeAccessibility::Call::role, AccessibilityError::timedOut);
    EXPECT_FALSE(isActive());
    accessibility.clearFailures();

    accessibility.setTrusted(false);
    EXPECT_FALSE(isActive());
    accessibility.setTrusted(true);

    workspace.setFrontmost(std::nullopt);
    EXPECT_FALSE(isActive());
}

} // namespace
