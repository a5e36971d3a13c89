#include "AxFixture.h"
#include "Platform/Workspace/FakeWorkspace.h"
#include "Platform/Workspace/TerminalProcesses.h"
#include "TestSupport.h"
#include "TextBridge/PasswordFieldFocus.h"

#include <QSet>
#include <functional>
#include <gtest/gtest.h>

using namespace solvane;
using R = AccessibleRole;
using Kind = PasswordFieldFocus::Kind;
using test::AxApp;

namespace {

struct ScriptedTerminalProcesses final : TerminalProcesses
{
    bool typingMayBeSecret(qint32 pid) const override { return hidden.contains(pid); }
    QCoro::Task<bool> typingMayBeSecretSearched(qint32 pid, Deadline) const override
    {
        co_return hidden.contains(pid) || foundBySearch.contains(pid);
    }
    bool runsTerminal(qint32) const override { return false; }
    QSet<qint32> hidden;
    // Told only by looking at every process (a passphrase entry an agent
    // started on the terminal).
    QSet<qint32> foundBySearch;
};

// An application with a password field and a text field, in front; others
// the user can switch to: a terminal the bus does not see, Emacs.
struct PasswordRig
{
    AxApp a{4100};
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    AccessibleElement password = a.addText(a.window, R::passwordText, QRect(10, 10, 200, 22), QString());
    AccessibleElement text = a.addText(a.window, R::text, QRect(10, 40, 200, 22), QStringLiteral("hello"));
    static constexpr qint32 terminal = 4200;
    static constexpr qint32 own = 4300;
    static constexpr qint32 emacs = 4400;

    PasswordRig()
    {
        workspace->addApplication(RunningApplication{a.pid, 0x100, QStringLiteral("app"), QStringLiteral("App"), {}, QStringLiteral("app"), QStringLiteral("App")});
        workspace->addApplication(RunningApplication{terminal, 0x200, QStringLiteral("term"), QStringLiteral("Term"), {}, QStringLiteral("term"), QStringLiteral("Term")});
        workspace->addApplication(RunningApplication{own, 0x300, QStringLiteral("us"), QStringLiteral("Us"), {}, QStringLiteral("us"), QStringLiteral("Us")});
        workspace->addApplication(RunningApplication{emacs, 0x400, QStringLiteral("emacs"), QStringLiteral("Emacs"), {}, QStringLiteral("emacs"), QStringLiteral("Emacs")});
        workspace->setOwnProcessId(own);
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
    EXPECT_EQ(test::await(focus.probe()), Kind::password);

    rig.a.ax->setFocus(rig.text);
    EXPECT_FALSE(rig.followed(focus)) << "moved to a text field";
    EXPECT_EQ(test::await(focus.probe()), Kind::other);

    rig.a.ax->setFocus(rig.password);
    EXPECT_TRUE(rig.followed(focus)) << "back in the password field";

    // A window the bus reports nothing for comes to the front.
    rig.workspace->setFrontmost(PasswordRig::terminal);
    EXPECT_FALSE(rig.followed(focus)) << "another application in front";
    // And back: the field still has the application's focus, unreported.
    rig.workspace->setFrontmost(rig.a.pid);
    EXPECT_TRUE(rig.followed(focus)) << "back in the application";
}

// What the followed focus says at a tap (no hold where it says "password")
// and what the fresh probe says before a pill opens (a pill only over
// "other"), for each kind of focus. Whatever cannot be read in time is not
// "other": a password field whose owner or front cannot be read stays one,
// and a kind not told in time is unknown.
TEST(PasswordFieldFocusTest, TellsEachKindOfFocusAndFailsClosed)
{
    struct Case
    {
        const char *name;
        std::function<void(PasswordRig &, ScriptedTerminalProcesses &, bool &ownSecret)> arrange;
        bool followed;
        Kind fresh;
    };
    const std::vector<Case> cases = {
        {"a password field", [](PasswordRig &rig, auto &, bool &) { rig.a.ax->setFocus(rig.password); }, true,
         Kind::password},
        {"a plain text field", [](PasswordRig &rig, auto &, bool &) { rig.a.ax->setFocus(rig.text); }, false, Kind::other},
        {"a text field drawing its text as mask characters (GTK 4's hidden entry, libadwaita's password row)",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->node(rig.text).shownText = QStringLiteral("\u25CF\u25CF\u25CF\u25CF\u25CF");
             rig.a.ax->setFocus(rig.text);
         },
         true, Kind::password},
        {"an empty entry GTK 4 draws (hidden or not: it marks nothing showing)",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->node(rig.text).text = QString();
             rig.a.ax->setFocus(rig.text);
         },
         false, Kind::unknown},
        {"an empty field of another toolkit (marked showing)",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->node(rig.text).text = QString();
             rig.a.ax->node(rig.text).states.set(AccessibleState::showing);
             rig.a.ax->setFocus(rig.text);
         },
         false, Kind::other},
        {"a password field whose owner cannot be read",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->failCall(FakeAccessibility::Call::processId, AccessibilityError::failed);
             rig.a.ax->setFocus(rig.password);
         },
         true, Kind::password},
        // The desktop's focus, its owner unread, is taken for the front
        // application's: that application may not find it on its own.
        {"a password field whose owner cannot be read, its application finding no focus of its own",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->failCall(FakeAccessibility::Call::processId, AccessibilityError::failed);
             rig.a.ax->setFocus(rig.password);
             rig.a.ax->setApplicationFocus(rig.a.app, std::nullopt);
         },
         true, Kind::password},
        {"a password field while no front application can be read",
         [](PasswordRig &rig, auto &, bool &) {
             rig.workspace->setFrontmost(std::nullopt);
             rig.a.ax->setFocus(rig.password);
         },
         true, Kind::password},
        {"a field whose role is not told in time",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->failCall(FakeAccessibility::Call::role, AccessibilityError::timedOut, rig.password);
             rig.a.ax->setFocus(rig.password);
         },
         false, Kind::unknown},
        {"a text field whose drawn text is not told in time",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->failCall(FakeAccessibility::Call::shownText, AccessibilityError::timedOut, rig.text);
             rig.a.ax->setFocus(rig.text);
         },
         false, Kind::unknown},
        {"an application that does not tell its focus in time",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->setApplicationFocus(rig.a.app, rig.password);
             rig.a.ax->failCall(FakeAccessibility::Call::applicationFocusedElement, AccessibilityError::timedOut);
         },
         false, Kind::unknown},
        // GTK 4 shows no focused element while libadwaita's password row
        // has the focus in its inner text; other toolkits show none where
        // nothing tells (a web page whose tree is closed, a WebKit view).
        {"a GTK 4 application showing no focused element",
         [](PasswordRig &rig, auto &, bool &) { rig.a.ax->setToolkit(rig.a.app, {QStringLiteral("GTK"), QStringLiteral("4.8.3")}); },
         false, Kind::unknown},
        {"a GTK 4 application showing no focused element, its toolkit not told in time",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->setToolkit(rig.a.app, {QStringLiteral("GTK"), QStringLiteral("4.8.3")});
             rig.a.ax->failCall(FakeAccessibility::Call::toolkit, AccessibilityError::timedOut);
         },
         false, Kind::unknown},
        {"a GTK 4 application with a text field focused",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->setToolkit(rig.a.app, {QStringLiteral("GTK"), QStringLiteral("4.8.3")});
             rig.a.ax->failCall(FakeAccessibility::Call::toolkit, AccessibilityError::timedOut);
             rig.a.ax->setFocus(rig.text);
         },
         false, Kind::other},
        {"a GTK 3 application showing no focused element",
         [](PasswordRig &rig, auto &, bool &) { rig.a.ax->setToolkit(rig.a.app, {QStringLiteral("gtk"), QStringLiteral("3.24.37")}); },
         false, Kind::other},
        // Found only by searching a large window, which takes longer than
        // one call but ends within the probe.
        {"a GTK 3 application whose search for its focus is slow and finds none",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->setToolkit(rig.a.app, {QStringLiteral("GTK"), QStringLiteral("3.24.37")});
             rig.a.ax->setCallLatency(FakeAccessibility::Call::applicationFocusedElement, std::chrono::milliseconds(1200));
         },
         false, Kind::other},
        {"a web engine showing no focused element",
         [](PasswordRig &rig, auto &, bool &) { rig.a.ax->setToolkit(rig.a.app, {QStringLiteral("Chromium"), QStringLiteral("120.0")}); },
         false, Kind::other},
        {"an application that does not name its toolkit, showing no focused element", [](PasswordRig &, auto &, bool &) {}, false,
         Kind::other},
        // Emacs draws its buffer and its minibuffer as one element, whichever
        // has the focus: the bus cannot tell its password prompts.
        {"Emacs, on the bus but not telling its focus in time",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->addApplication(PasswordRig::emacs);
             rig.a.ax->failCall(FakeAccessibility::Call::applicationFocusedElement, AccessibilityError::timedOut);
             rig.workspace->setFrontmost(PasswordRig::emacs);
         },
         false, Kind::other},
        // Emacs reads every terminal of its own (a shell buffer) without
        // echo, whether a password is asked or not.
        {"Emacs running a shell in a terminal of its own",
         [](PasswordRig &rig, ScriptedTerminalProcesses &terminals, bool &) {
             terminals.hidden.insert(PasswordRig::emacs);
             rig.workspace->setFrontmost(PasswordRig::emacs);
         },
         false, Kind::other},
        {"an application the bus does not see",
         [](PasswordRig &rig, auto &, bool &) { rig.workspace->setFrontmost(PasswordRig::terminal); }, false, Kind::other},
        {"a terminal waiting for a hidden line",
         [](PasswordRig &rig, ScriptedTerminalProcesses &terminals, bool &) {
             terminals.hidden.insert(PasswordRig::terminal);
             rig.workspace->setFrontmost(PasswordRig::terminal);
         },
         true, Kind::password},
        {"a terminal a passphrase entry holds, told only once every process is looked at",
         [](PasswordRig &rig, ScriptedTerminalProcesses &terminals, bool &) {
             terminals.foundBySearch.insert(PasswordRig::terminal);
             rig.workspace->setFrontmost(PasswordRig::terminal);
         },
         false, Kind::password},
        {"a terminal in the background waiting for a hidden line",
         [](PasswordRig &rig, ScriptedTerminalProcesses &terminals, bool &) {
             terminals.hidden.insert(PasswordRig::terminal);
             rig.a.ax->setFocus(rig.text);
         },
         false, Kind::other},
        {"a field of our own that hides its text, our window in front of a text field",
         [](PasswordRig &rig, auto &, bool &ownSecret) {
             rig.a.ax->setFocus(rig.text);
             rig.workspace->setFrontmost(PasswordRig::own);
             ownSecret = true;
         },
         true, Kind::password},
        {"our own window in front of a password field, its focus in no secret field",
         [](PasswordRig &rig, auto &, bool &) {
             rig.a.ax->setFocus(rig.password);
             rig.workspace->setFrontmost(PasswordRig::own);
         },
         false, Kind::other},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PasswordRig rig;
        auto terminals = std::make_shared<ScriptedTerminalProcesses>();
        bool ownSecret = false;
        PasswordFieldFocus focus(PasswordFieldFocus::Sources{rig.a.ax, rig.workspace, Clock::system(), terminals,
                                                             [&ownSecret] { return ownSecret; }});
        focus.start();
        c.arrange(rig, *terminals, ownSecret);
        EXPECT_EQ(rig.followed(focus), c.followed);
        EXPECT_EQ(test::await(focus.probe()), c.fresh);
    }
}

// GTK lets an application pick the character drawn for each hidden one (`·`,
// a padlock): a line showing one character that is neither a letter nor a
// digit, over and over, is read as hidden; a document is not, nor a line of
// letters, digits or mixed marks. Whose lines cannot be told in time are
// unknown.
TEST(PasswordFieldFocusTest, ReadsALineOfOneRepeatedMarkAsHiddenText)
{
    const struct
    {
        QString shown;
        bool multiLine;
        bool statesTold;
        Kind kind;
    } cases[] = {
        {QStringLiteral("\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7"), false, true, Kind::password},
        {QStringLiteral("\U0001F512\U0001F512\U0001F512"), false, true, Kind::password},
        {QStringLiteral("#"), false, true, Kind::password},
        {QStringLiteral("~~~~"), false, false, Kind::unknown},
        {QStringLiteral("-----"), true, true, Kind::other},
        {QStringLiteral("aaaa"), false, true, Kind::other},
        {QStringLiteral("1111"), false, true, Kind::other},
        {QStringLiteral("\u00E9\u00E9\u00E9"), false, true, Kind::other},
        {QStringLiteral("-.-."), false, true, Kind::other},
        {QStringLiteral("\u00B7\u00B7a"), false, true, Kind::other},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        PasswordRig rig;
        rig.a.ax->node(rig.text).shownText = c.shown;
        if (c.multiLine)
            rig.a.ax->node(rig.text).states.set(AccessibleState::multiLine);
        if (!c.statesTold)
            rig.a.ax->failCall(FakeAccessibility::Call::states, AccessibilityError::timedOut, rig.text);
        PasswordFieldFocus focus(rig.a.ax, rig.workspace, Clock::system());
        focus.start();
        rig.a.ax->setFocus(rig.text);
        EXPECT_EQ(rig.followed(focus), c.kind == Kind::password);
        EXPECT_EQ(test::await(focus.probe()), c.kind);
    }
}
