// What the user is told after a gesture in a terminal, through the real
// solvane binary: xfce4-terminal, GNOME Console (GTK 4, whose primary
// selection tells a time that never moves), QTerminal (Qt 5, whose view
// the bus shows as a filler), GNOME Terminal (which takes its paste key only
// once it knows what the clipboard holds) and Alacritty (whose selection
// and paste go over a second X connection), each running `cat`. A double tap
// over a line of output selected with a triple click sends that line, types
// the reply at the prompt and says so, with no undo offered. An xterm
// whose paste key does nothing has the reply wait for that key.
// SOLVANE_ROADS_RUNS repeats each road and prints the passes.

#include "DesktopApplication.h"
#include "OnboardedUserTest.h"
#include "Rewrite/RewriteHUDCopy.h"
#include "RunningApplication.h"
#include "StoredSession.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace solvane;

namespace {

constexpr const char *kStatusTitle = "Solvane status";

class TerminalEndToEndTest : public test::OnboardedUserTest
{
protected:
    TerminalEndToEndTest() : OnboardedUserTest(QStringLiteral("terminal")) {}

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }

    // What the status display says, among the sentences a gesture can end with.
    QString statusSays()
    {
        if (!test::visibleWindowNamed(QString::fromLatin1(kStatusTitle), app.pid()))
            return {};
        for (const QString &text :
             {RewriteHUDCopy::working(), RewriteHUDCopy::done(), RewriteHUDCopy::copied(), RewriteHUDCopy::typedAtPrompt(),
              RewriteHUDCopy::nothingSelected(),
              QStringLiteral("Couldn't insert — the text is on your clipboard. Press Ctrl+V where you want it.")}) {
            if (app.ui.find(app.pid(), text))
                return text;
        }
        static const QRegularExpression said(QStringLiteral(".*(Rewrit|prompt|Copied|Nothing|Couldn|insert|select).*"));
        return app.ui.nameMatching(app.pid(), said).value_or(QStringLiteral("something else"));
    }

    // Waits until the status display has said something other than
    // "Rewriting" and gone; what it said last.
    QString finalStatus(int timeoutMs = 20000)
    {
        QString said;
        test::waitUntil(
            [&] {
                const QString now = statusSays();
                // A sentence read wins over a moment the display was between two.
                if (!now.isEmpty() && now != RewriteHUDCopy::working()
                    && (said.isEmpty() || now != QStringLiteral("something else")))
                    said = now;
                return !said.isEmpty() && now.isEmpty();
            },
            timeoutMs);
        return said;
    }

    // Repeats `road` SOLVANE_ROADS_RUNS times (once without it), printing the passes.
    void repeat(const char *name, const std::function<::testing::AssertionResult()> &road)
    {
        const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_ROADS_RUNS"));
        int passed = 0;
        for (int i = 0; i < runs; ++i) {
            const ::testing::AssertionResult result = road();
            if (result) {
                ++passed;
            } else {
                ADD_FAILURE() << name << ": " << result.message();
                if (runs > 1)
                    std::printf("[roads] %s run %d failed: %s\n", name, i + 1, result.message());
            }
        }
        if (runs > 1)
            std::printf("[roads] %s: %d/%d\n", name, passed, runs);
        std::fflush(stdout);
    }

    QTemporaryDir home;
};

} // namespace

namespace {

struct TerminalCase
{
    const char *name;
    const char *program;
    QStringList arguments;
    // How far below the window's top the triple clicks start (below a menu bar).
    int top = 56;
    // The terminal, where `program` only starts it.
    const char *terminal = nullptr;
};

// GNOME Terminal's windows belong to its server, which a launcher asks over
// the session bus: a server of the test's own, started by the shell the
// launcher then runs as (its child, so stopped with it).
const QString kGnomeTerminal = QStringLiteral(
    "/usr/libexec/gnome-terminal-server --app-id io.solvane.TestTerminal & "
    "gdbus wait --session --timeout 30 io.solvane.TestTerminal && "
    "exec gnome-terminal --app-id io.solvane.TestTerminal --wait -- \"$@\"");

class TerminalRewriteEndToEndTest : public TerminalEndToEndTest,
                                     public ::testing::WithParamInterface<TerminalCase>
{
};

} // namespace

TEST_P(TerminalRewriteEndToEndTest, ARewriteTypesTheReplyAtThePromptAndSaysSo)
{
    const TerminalCase &terminalCase = GetParam();
    const char *needed = terminalCase.terminal ? terminalCase.terminal : terminalCase.program;
    if (!test::DesktopApplication::available(QString::fromLatin1(needed)))
        GTEST_SKIP() << needed << " is not installed";
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    test::DesktopApplication terminal(QString::fromLatin1(terminalCase.program), terminalCase.arguments, environment);
    ASSERT_TRUE(terminal.isRunning());
    const QString window = QString::number(terminal.window());

    repeat(terminalCase.name, [&]() -> ::testing::AssertionResult {
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                       QStringLiteral("i think  this plan works\n")});
        test::spin(500);
        // A triple click on a line of output, from the top of the text down.
        const auto frame = terminal.geometry();
        if (!frame)
            return ::testing::AssertionFailure() << "no terminal window";
        QString selected;
        for (int down = terminalCase.top; down <= terminalCase.top + 144 && selected.isEmpty(); down += 8) {
            test::xdotool({QStringLiteral("mousemove"), QString::number(frame->x() + frame->width() / 5),
                           QString::number(frame->y() + down), QStringLiteral("click"), QStringLiteral("--repeat"),
                           QStringLiteral("3"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
            test::spin(300);
            const test::ToolRun primary = test::runTool(
                QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-o")}, {},
                3000);
            if (QString::fromUtf8(primary.output).contains(QStringLiteral("this plan works")))
                selected = QString::fromUtf8(primary.output).trimmed();
        }
        if (selected.isEmpty())
            return ::testing::AssertionFailure() << "no line selected";
        const int requests = requestsSoFar();
        test::xdotool(test::doubleTapOfControl());
        const QString said = finalStatus();
        const int sent = requestsSoFar() - requests;
        // Ends the line typed at the prompt.
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+u")});
        if (said != RewriteHUDCopy::typedAtPrompt() || sent != 1)
            return ::testing::AssertionFailure() << "said \"" << said.toStdString() << "\"; " << sent
                                                 << " request(s) for \"" << selected.toStdString() << "\"";
        return ::testing::AssertionSuccess();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalRewriteEndToEndTest,
    ::testing::Values(TerminalCase{"xfce4-terminal rewrite", "xfce4-terminal",
                                   {QStringLiteral("--disable-server"), QStringLiteral("-x"), QStringLiteral("cat")}},
                      TerminalCase{"GNOME Console rewrite", "kgx", {QStringLiteral("-e"), QStringLiteral("cat")}},
                      TerminalCase{"QTerminal rewrite", "qterminal", {QStringLiteral("-e"), QStringLiteral("cat")}},
                      TerminalCase{"GNOME Terminal rewrite", "bash",
                                   {QStringLiteral("-c"), kGnomeTerminal, QStringLiteral("gnome-terminal"), QStringLiteral("cat")},
                                   32, "gnome-terminal"},
                      TerminalCase{"Alacritty rewrite", "alacritty", {QStringLiteral("-e"), QStringLiteral("cat")}, 4}),
    [](const auto &info) {
        // The case's name without spaces or its last word.
        std::string name = info.param.name;
        name = name.substr(0, name.rfind(' '));
        std::erase(name, ' ');
        return name == "xfce4-terminal" ? std::string("Xfce4Terminal") : name == "GNOMEConsole" ? std::string("GnomeConsole") : name;
    });

// An xterm whose paste key does nothing: the rewrite's reply is not typed,
// the status names the key it waits for, and the reply waits on the primary
// selection, which that key pastes from, the clipboard untouched. Once the
// terminal has pasted it (a middle click), the selection it replaced is
// back; a selection made before any paste stays.
TEST_F(TerminalEndToEndTest, AReplyATerminalDidNotPasteWaitsForItsKeyAndTheSelectionComesBack)
{
    if (!test::DesktopApplication::available(QStringLiteral("xterm")))
        GTEST_SKIP() << "xterm is not installed";
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    test::DesktopApplication terminal(
        QStringLiteral("xterm"),
        {QStringLiteral("-xrm"), QStringLiteral("XTerm*VT100.translations: #override Shift<Key>Insert: bell(0)"),
         QStringLiteral("-e"), QStringLiteral("cat")},
        environment);
    ASSERT_TRUE(terminal.isRunning());
    const QString window = QString::number(terminal.window());
    const auto selection = [](const char *which) {
        return QString::fromUtf8(
            test::runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QString::fromLatin1(which), QStringLiteral("-o")},
                          {}, 3000)
                .output);
    };
    const auto own = [](const char *which, const QString &text) {
        test::runTool(QStringLiteral("bash"),
                      {QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" | xclip -selection %2 >/dev/null 2>&1").arg(QString::fromLatin1(which)),
                       QStringLiteral("own"), text});
    };
    own("clipboard", QStringLiteral("the user's clipboard"));

    for (const bool pasted : {true, false}) {
        SCOPED_TRACE(pasted ? "pasted with a middle click" : "another selection made first");
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                       QStringLiteral("i think  this plan works\n")});
        test::spin(500);
        const auto frame = terminal.geometry();
        ASSERT_TRUE(frame);
        QString selected;
        for (int down = 4; down <= 150 && selected.isEmpty(); down += 8) {
            test::xdotool({QStringLiteral("mousemove"), QString::number(frame->x() + frame->width() / 5),
                           QString::number(frame->y() + down), QStringLiteral("click"), QStringLiteral("--repeat"),
                           QStringLiteral("3"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
            test::spin(300);
            if (selection("primary").contains(QStringLiteral("this plan works")))
                selected = selection("primary");
        }
        ASSERT_FALSE(selected.isEmpty()) << "no line selected";
        const int requests = requestsSoFar();
        test::xdotool(test::doubleTapOfControl());
        EXPECT_EQ(finalStatus(), QStringLiteral("Copied — paste with Shift+Insert"));
        EXPECT_EQ(requestsSoFar() - requests, 1);
        const QString reply = selection("primary");
        EXPECT_TRUE(reply.contains(QStringLiteral("plan works")) && reply != selected) << reply.toStdString();
        EXPECT_EQ(selection("clipboard"), QStringLiteral("the user's clipboard"));
        if (pasted) {
            test::xdotool({QStringLiteral("click"), QStringLiteral("2")});
            EXPECT_TRUE(test::waitUntil([&] { return selection("primary") == selected; }, 3000))
                << "the primary selection holds \"" << selection("primary").toStdString() << '"';
        } else {
            own("primary", QStringLiteral("selected meanwhile"));
            test::spin(1000);
            EXPECT_EQ(selection("primary"), QStringLiteral("selected meanwhile"));
        }
        EXPECT_EQ(selection("clipboard"), QStringLiteral("the user's clipboard"));
    }
}
