#include "AxFixture.h"
#include "Platform/Workspace/FakeWorkspace.h"
#include "TestSupport.h"
#include "TextBridge/PasswordFieldFocus.h"

#include <gtest/gtest.h>

using namespace solvane;
using R = AccessibleRole;
using test::AxApp;

namespace {

// An application with a password field and a text field, in front; a
// second application (a terminal the bus does not see) the user can switch to.
struct PasswordRig
{
    AxApp a{4100};
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    AccessibleElement password = a.addText(a.window, R::passwordText, QRect(10, 10, 200, 22), QString());
    AccessibleElement text = a.addText(a.window, R::text, QRect(10, 40, 200, 22), QStringLiteral("hello"));
    static constexpr qint32 terminal = 4200;

    PasswordRig()
    {
        workspace->addApplication(RunningApplication{a.pid, 0x100, QStringLiteral("app"), QStringLiteral("App"), {}, QStringLiteral("app"), QStringLiteral("App")});
        workspace->addApplication(RunningApplication{terminal, 0x200, QStringLiteral("term"), QStringLiteral("Term"), {}, QStringLiteral("term"), QStringLiteral("Term")});
        workspace->setFrontmost(a.pid);
    }

    // What the gesture watcher reads at a tap, once the reports have been read.
    bool followed(const PasswordFieldFocus &focus)
    {
        test::waitUntil([] { return false; }, 30);
        return focus.isFocused();
    }
};

} // namespace

// The followed answer, at each step of a user moving between fields and
// applications; the fresh probe agrees wherever the bus can see.
TEST(PasswordFieldFocusTest, FollowsTheFocusIntoAndOutOfPasswordFields)
{
    PasswordRig rig;
    // Focused before we followed: read from the application in front.
    rig.a.ax->setFocus(rig.password);
    PasswordFieldFocus focus(rig.a.ax, rig.workspace, Clock::system());
    EXPECT_FALSE(focus.isFocused()) << "before following";
    focus.start();
    EXPECT_TRUE(rig.followed(focus)) << "focused before we started";
    EXPECT_TRUE(test::await(focus.probe()));

    rig.a.ax->setFocus(rig.text);
    EXPECT_FALSE(rig.followed(focus)) << "moved to a text field";
    EXPECT_FALSE(test::await(focus.probe()));

    rig.a.ax->setFocus(rig.password);
    EXPECT_TRUE(rig.followed(focus)) << "back in the password field";

    // A window the bus reports nothing for comes to the front.
    rig.workspace->setFrontmost(PasswordRig::terminal);
    EXPECT_FALSE(rig.followed(focus)) << "another application in front";
    // And back: the field still has the application's focus, unreported.
    rig.workspace->setFrontmost(rig.a.pid);
    EXPECT_TRUE(rig.followed(focus)) << "back in the application";
}

TEST(PasswordFieldFocusTest, AnUnreadableRoleIsNoPasswordField)
{
    PasswordRig rig;
    PasswordFieldFocus focus(rig.a.ax, rig.workspace, Clock::system());
    focus.start();
    rig.a.ax->failCall(FakeAccessibility::Call::role, AccessibilityError::timedOut, rig.password);
    rig.a.ax->setFocus(rig.password);
    EXPECT_FALSE(rig.followed(focus));
    EXPECT_FALSE(test::await(focus.probe()));
}
