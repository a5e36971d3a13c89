#include "DesktopApplication.h"
#include "PatternWindow.h"
#include "QtPrinters.h"
#include "TargetApp.h"
#include "TestSupport.h"

#include "Platform/Accessibility/FakeAccessibility.h"
#include "Platform/KeyEvents/XTestKeyEvents.h"
#include "Platform/KeyMonitor/X11PointerPressLog.h"
#include "Platform/Pasteboard/X11Pasteboard.h"
#include "Platform/Workspace/X11Workspace.h"
#include "TextBridge/TextBridge.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

class TextBridgeX11Test : public ::testing::TestWithParam<TargetApp::Kind>
{
protected:
    void SetUp() override
    {
        if (!TargetApp::available(GetParam()))
            GTEST_SKIP() << "target application not built";
        ASSERT_TRUE(clipboard->isValid());
        ASSERT_TRUE(keys->isValid());
        ASSERT_TRUE(workspace->isValid());
        bridge = std::make_unique<TextBridge>(
            TextBridge::Dependencies{ax, clipboard, primary, keys, workspace, Clock::system(), {}, std::chrono::seconds(1), nullptr, nullptr});
    }

    // Another client takes the clipboard with the user's text and image.
    void giveUserClipboard()
    {
        const quint64 count = clipboard->changeCount();
        otherClient.write(sampleUserClipboard());
        ASSERT_TRUE(waitUntil([&] { return clipboard->changeCount() > count; }, 2000));
    }

    // The clipboard, as seen by another client.
    PasteboardContent clipboardSeenByOthers() { return awaitWithin(otherClient.snapshot()); }

    // Accessibility that knows no element: every capture takes the copy road.
    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>();
    std::shared_ptr<X11Pasteboard> clipboard = std::make_shared<X11Pasteboard>();
    std::shared_ptr<X11Pasteboard> primary = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::primary);
    std::shared_ptr<XTestKeyEvents> keys = std::make_shared<XTestKeyEvents>(Clock::system());
    std::shared_ptr<X11Workspace> workspace = std::make_shared<X11Workspace>();
    X11Pasteboard otherClient;
    std::unique_ptr<TextBridge> bridge;
};

using Capture = Result<std::optional<QString>, TextBridgeError>;
using Paste = Result<PasteOutcome, TextBridgeError>;

} // namespace

TEST_P(TextBridgeX11Test, CopiesTheSelectionOutAndRestoresTextAndImage)
{
    TargetApp app(GetParam(), {"--multi", "first line\\nsecond line", "--focus", "multi", "--select", "0", "10"});
    ASSERT_TRUE(app.isRunning());
    giveUserClipboard();

    const Capture captured = awaitWithin(bridge->captureSelection());
    ASSERT_TRUE(captured.ok()) << caseName(captured.error()).toStdString();
    EXPECT_EQ(captured.value(), QStringLiteral("first line"));
    EXPECT_EQ(clipboardSeenByOthers(), sampleUserClipboard());
    EXPECT_EQ(app.dump().value("multi").toString(), QStringLiteral("first line\nsecond line"));
}

TEST_P(TextBridgeX11Test, EmptySelectionGivesNoTextAfterTheDeadline)
{
    TargetApp app(GetParam(), {"--single", "nothing selected", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    giveUserClipboard();

    const auto started = std::chrono::steady_clock::now();
    const Capture captured = awaitWithin(bridge->captureSelection());
    ASSERT_TRUE(captured.ok());
    EXPECT_EQ(captured.value(), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - started, TextBridge::copyTimeout) << "ended before the deadline";
    EXPECT_EQ(clipboardSeenByOthers(), sampleUserClipboard());
    EXPECT_EQ(app.dump().value("single").toString(), QStringLiteral("nothing selected"));
}

TEST_P(TextBridgeX11Test, PastesTheReplyAndSeesItConsumed)
{
    TargetApp app(GetParam(), {"--single", "", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    giveUserClipboard();

    const Paste pasted = awaitWithin(bridge->replaceSelection(QStringLiteral("the reply"), app.pid()));
    ASSERT_TRUE(pasted.ok()) << caseName(pasted.error()).toStdString();
    EXPECT_TRUE(waitUntil([&] { return app.dump().value("single").toString() == QStringLiteral("the reply"); }, 2000))
        << app.dump().value("single").toString().toStdString();
    EXPECT_EQ(clipboardSeenByOthers(), sampleUserClipboard());
}

TEST_P(TextBridgeX11Test, IgnoredPasteLeavesTheReplyOnTheClipboard)
{
    TargetApp app(GetParam(), {"--single", "kept", "--focus", "single", "--ignore-paste"});
    ASSERT_TRUE(app.isRunning());
    giveUserClipboard();

    const Paste pasted = awaitWithin(bridge->replaceSelection(QStringLiteral("the reply"), app.pid()));
    ASSERT_FALSE(pasted.ok());
    EXPECT_EQ(pasted.error(), TextBridgeError::pasteNotConsumed);
    EXPECT_EQ(app.dump().value("single").toString(), QStringLiteral("kept"));
    EXPECT_EQ(awaitWithin(otherClient.readString()), QStringLiteral("the reply"));
}

TEST_P(TextBridgeX11Test, AClipboardReaderSeesASecretReplyMarkedSecret)
{
    TargetApp app(GetParam(), {"--single", "kept", "--focus", "single", "--ignore-paste"});
    ASSERT_TRUE(app.isRunning());
    giveUserClipboard();
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    const QString reply = QStringLiteral("Card 4111 1111 1111 1111, PIN is 4711");

    // A clipboard manager reads every new selection: first the offer made for
    // the paste, then the reply left on the clipboard when nobody pasted it.
    const quint64 before = otherClient.changeCount();
    std::optional<Paste> pasted;
    auto task = storeResult(bridge->replaceSelection(reply, app.pid()), pasted);
    ASSERT_TRUE(waitUntil([&] { return otherClient.changeCount() > before; }, 2000));
    const PasteboardContent offered = clipboardSeenByOthers();
    ASSERT_FALSE(pasted) << "the offer ended before the reader looked";
    ASSERT_TRUE(offered.data(hint)) << offered.types().join(' ').toStdString();
    EXPECT_EQ(*offered.data(hint), "secret");
    EXPECT_EQ(*offered.data(QStringLiteral("UTF8_STRING")), reply.toUtf8());

    ASSERT_TRUE(waitUntil([&] { return pasted.has_value(); }, 5000));
    EXPECT_EQ(pasted->error(), TextBridgeError::pasteNotConsumed);
    const PasteboardContent left = clipboardSeenByOthers();
    ASSERT_TRUE(left.data(hint)) << left.types().join(' ').toStdString();
    EXPECT_EQ(*left.data(hint), "secret");
}

TEST_P(TextBridgeX11Test, BackToBackOperationsKeepTheUsersClipboard)
{
    // After the first restore this process owns the clipboard on the user's
    // behalf; the next operations must save and serve that content in turn.
    TargetApp app(GetParam(), {"--multi", "alpha beta", "--focus", "multi", "--select", "0", "5"});
    ASSERT_TRUE(app.isRunning());
    giveUserClipboard();

    for (int round = 0; round < 2; ++round) {
        const Capture captured = awaitWithin(bridge->captureSelection());
        ASSERT_TRUE(captured.ok());
        EXPECT_EQ(captured.value(), QStringLiteral("alpha")) << "round " << round;
    }
    const Paste pasted = awaitWithin(bridge->replaceSelection(QStringLiteral("gamma"), app.pid()));
    ASSERT_TRUE(pasted.ok()) << caseName(pasted.error()).toStdString();
    EXPECT_TRUE(waitUntil([&] { return app.dump().value("multi").toString() == QStringLiteral("gamma beta"); }, 2000))
        << app.dump().value("multi").toString().toStdString();
    EXPECT_EQ(clipboardSeenByOthers(), sampleUserClipboard());
}

INSTANTIATE_TEST_SUITE_P(Targets, TextBridgeX11Test, ::testing::Values(TargetApp::Kind::qt, TargetApp::Kind::gtk, TargetApp::Kind::gtk4),
                         [](const auto &info) { return kindName(info.param); });

// A target that reads the clipboard each time its owner changes (an editor
// that looks whether it can paste), then stays busy, so the paste key is
// handled well after the reply took the clipboard: its read as the owner
// changed is not the paste. The user's clipboard comes back only once the
// key's own read took the reply, and the field holds the reply, never the
// user's clipboard.
class OwnerWatchingTargetX11Test : public TextBridgeX11Test
{
};

TEST_P(OwnerWatchingTargetX11Test, ItsReadAsTheOwnerChangesIsNotThePaste)
{
    TargetApp app(GetParam(), {"--single", "", "--focus", "single", "--read-on-change", "400"});
    ASSERT_TRUE(app.isRunning());
    giveUserClipboard();
    ASSERT_TRUE(waitUntil([&] { return app.dump().value("active").toBool(); }, 3000));

    for (const QString &reply : {QStringLiteral("the first reply"), QStringLiteral("the second reply")}) {
        app.command(QStringLiteral("set single "));
        ASSERT_TRUE(waitUntil([&] { return app.dump().value("single").toString().isEmpty(); }, 3000));
        const Paste pasted = awaitWithin(bridge->replaceSelection(reply, app.pid()));
        ASSERT_TRUE(pasted.ok()) << caseName(pasted.error()).toStdString();
        EXPECT_TRUE(waitUntil([&] { return app.dump().value("single").toString() == reply; }, 3000))
            << "the field holds \"" << app.dump().value("single").toString().toStdString() << "\"";
        EXPECT_EQ(clipboardSeenByOthers(), sampleUserClipboard());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, OwnerWatchingTargetX11Test, ::testing::Values(TargetApp::Kind::qt),
                         [](const auto &info) { return kindName(info.param); });

namespace {

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The text bridge over the real clipboard, primary selection, keys and
// clicks, as the terminal tests read a terminal's selection.
struct TerminalBridge
{
    std::shared_ptr<X11PointerPressLog> presses = std::make_shared<X11PointerPressLog>();
    std::shared_ptr<X11Pasteboard> primary = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::primary);
    TextBridge bridge{TextBridge::Dependencies{std::make_shared<FakeAccessibility>(), std::make_shared<X11Pasteboard>(),
                                               primary, std::make_shared<XTestKeyEvents>(Clock::system()),
                                               std::make_shared<X11Workspace>(), Clock::system(), {},
                                               std::chrono::seconds(1), presses, nullptr}};
};

} // namespace

// A terminal keeps serving its selection after a single click has cleared
// the highlight: what it serves then is not what the user sees selected.
TEST(TerminalSelectionX11Test, SelectionClearedByAClickIsNotTaken)
{
    TerminalBridge parts;
    ASSERT_TRUE(parts.presses->isValid());
    auto &presses = parts.presses;
    auto &primary = parts.primary;
    auto &bridge = parts.bridge;

    PatternWindow terminal({QStringLiteral("--class"), QStringLiteral("XTerm"), QStringLiteral("--primary"),
                            QStringLiteral("make -j8")});
    ASSERT_TRUE(terminal.isReady());
    const QPoint middle = terminal.geometryOnScreen().center();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())}));

    // A double click selects: the selection is newer than the click.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return awaitWithin(primary->isOwnedByProcessOf(terminal.window())); }));
    ASSERT_TRUE(waitUntil([&] { return presses->lastPressIn(terminal.window()).has_value(); }));
    const Capture selected = awaitWithin(bridge.captureSelection());
    ASSERT_TRUE(selected.ok());
    EXPECT_EQ(selected.value(), std::optional<QString>(QStringLiteral("make -j8")));

    // A single click clears the highlight; the terminal still owns the selection.
    const quint32 selectedAt = *presses->lastPressIn(terminal.window());
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return presses->lastPressIn(terminal.window()) != selectedAt; }));
    ASSERT_TRUE(awaitWithin(primary->isOwnedByProcessOf(terminal.window())));
    const Capture cleared = awaitWithin(bridge.captureSelection());
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared.value(), std::nullopt) << "the old selection was taken";
}

namespace {

struct TerminalCase
{
    const char *name;
    // What runs in the terminal; "%1" stands for a file holding `lines`.
    QStringList command;
    // Typed into the terminal once it is up.
    QString typed;
    // The text row (from 0) that holds the line, and the line itself.
    int row;
    QString line;
};

class TerminalCaptureX11Test : public ::testing::TestWithParam<TerminalCase>
{
};

void PrintTo(const TerminalCase &terminalCase, std::ostream *out)
{
    *out << terminalCase.name;
}

} // namespace

// Ten rewrites in a row read the selection of one running terminal ten times,
// with no click in between: the terminal keeps the selection all along, so
// every read gets the line.
TEST_P(TerminalCaptureX11Test, TenCapturesInARowEachGetTheSelectedLine)
{
    const TerminalCase &terminalCase = GetParam();
    if (!DesktopApplication::available(QStringLiteral("xterm"))
        || !DesktopApplication::available(terminalCase.command.first()))
        GTEST_SKIP() << "xterm or " << terminalCase.command.first().toStdString() << " not installed";
    TerminalBridge parts;
    ASSERT_TRUE(parts.presses->isValid());
    auto &presses = parts.presses;
    auto &primary = parts.primary;
    auto &bridge = parts.bridge;

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QStringList command = terminalCase.command;
    for (QString &argument : command)
        argument.replace(QStringLiteral("%1"), home.filePath(QStringLiteral("notes.txt")));
    {
        QFile notes(home.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("first line\nsecond line\n");
    }
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    // A known font and no scroll bar: text row n lies at a known height.
    DesktopApplication terminal(QStringLiteral("xterm"),
                                QStringList{QStringLiteral("-fn"), QStringLiteral("fixed"), QStringLiteral("-geometry"),
                                            QStringLiteral("60x8+40+40"), QStringLiteral("+sb"), QStringLiteral("-e")}
                                    + command,
                                environment);
    ASSERT_TRUE(terminal.isRunning());
    const auto frame = terminal.geometry();
    ASSERT_TRUE(frame);
    const QString window = QString::number(terminal.window());
    if (!terminalCase.typed.isEmpty()) {
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--window"), window, QStringLiteral("--delay"),
                             QStringLiteral("5"), terminalCase.typed}));
    }
    // The "fixed" font is 6 by 13 pixels; the text starts inside a border.
    const int rowHeight = 13;
    const int rowY = frame->y() + 2 + terminalCase.row * rowHeight + rowHeight / 2;
    const auto selectedText = [&] {
        X11Pasteboard reader(X11Pasteboard::Selection::primary);
        return awaitWithin(reader.readString()).value_or(QString()).trimmed();
    };
    // A drag over the row, from its first column to past its end, selects
    // the line (unlike a triple click, whatever the machine's load); again
    // if the program had not drawn the row yet.
    bool selected = false;
    for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(frame->x() + 3), QString::number(rowY)}));
        ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(frame->x() + 2 + 30 * 6), QString::number(rowY)}));
        ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        selected = waitUntil([&] { return selectedText() == terminalCase.line; }, 2000);
    }
    ASSERT_TRUE(selected) << "the terminal did not select the line: " << selectedText().toStdString();
    ASSERT_TRUE(awaitWithin(primary->isOwnedByProcessOf(terminal.window())));
    ASSERT_TRUE(waitUntil([&] { return presses->lastPressIn(terminal.window()).has_value(); }));

    for (int round = 0; round < 10; ++round) {
        const Capture captured = awaitWithin(bridge.captureSelection());
        ASSERT_TRUE(captured.ok()) << "round " << round;
        EXPECT_EQ(captured.value().value_or(QString()).trimmed(), terminalCase.line) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, TerminalCaptureX11Test,
    ::testing::Values(TerminalCase{"cat", {QStringLiteral("cat")}, QStringLiteral("first line\nsecond line\n"), 0,
                                   QStringLiteral("first line")},
                      // nano's first text row is below its title bar.
                      TerminalCase{"nano", {QStringLiteral("nano"), QStringLiteral("--ignorercfiles"), QStringLiteral("%1")},
                                   QString(), 1, QStringLiteral("first line")}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// GNOME Console in a private home, on X11, running `cat` so what is typed
// stays on screen as lines of output.
struct Console
{
    static bool available() { return DesktopApplication::available(QStringLiteral("kgx")); }

    explicit Console(const QString &home)
        : app(QStringLiteral("kgx"), {QStringLiteral("-e"), QStringLiteral("cat")}, environment(home))
    {
    }

    static QProcessEnvironment environment(const QString &home)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        return environment;
    }

    // Clicks `count` times at a point `down` pixels below the top of the
    // window's text, a fifth of the way across.
    bool click(int count, int down) const
    {
        const auto frame = app.geometry();
        if (!frame)
            return false;
        const QPoint at(frame->x() + frame->width() / 5, frame->y() + down);
        return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())})
               && xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count),
                           QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    }

    DesktopApplication app;
};

QString primaryText()
{
    X11Pasteboard reader(X11Pasteboard::Selection::primary);
    return awaitWithin(reader.readString()).value_or(QString()).trimmed();
}

} // namespace

// GTK 4's terminal tells a time for its primary selection that never moves
// (taken long before the click that made it): the server's record of when
// it took the selection says whether the selection is newer than the last
// click in the window.
TEST(TerminalSelectionX11Test, GnomeConsolesSelectionIsTakenUntilAClickClearsIt)
{
    if (!Console::available())
        GTEST_SKIP() << "GNOME Console is not installed";
    TerminalBridge parts;
    ASSERT_TRUE(parts.presses->isValid());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    Console console(home.path());
    ASSERT_TRUE(console.app.isRunning()) << "GNOME Console showed no window";
    // GTK 4 takes no keys sent to a window: typed as the user types.
    const QString window = QString::number(console.app.window());
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                         QStringLiteral("alpha line\nbeta line\ngamma line\n")}));

    // The header bar is above the text: a triple click a little lower down
    // selects one of the lines, whichever row it hits. The rows are tried
    // again until one deadline: on a busy machine the shell may not have
    // echoed the lines yet when the first clicks come.
    QString selected;
    const QDeadlineTimer selecting(60000);
    for (int down = 60; selected.isEmpty() && !selecting.hasExpired(); down = down >= 160 ? 60 : down + 10) {
        ASSERT_TRUE(console.click(3, down));
        waitUntil([&] { return primaryText().endsWith(QStringLiteral(" line")); }, 1500);
        if (primaryText().endsWith(QStringLiteral(" line")))
            selected = primaryText();
    }
    ASSERT_FALSE(selected.isEmpty()) << "no line was selected";
    ASSERT_TRUE(waitUntil([&] { return awaitWithin(parts.primary->isOwnedByProcessOf(console.app.window())); }));
    ASSERT_TRUE(waitUntil([&] { return parts.presses->lastPressIn(console.app.window()).has_value(); }));

    for (int round = 0; round < 5; ++round) {
        const Capture captured = awaitWithin(parts.bridge.captureSelection());
        ASSERT_TRUE(captured.ok()) << "round " << round;
        EXPECT_EQ(captured.value().value_or(QString()).trimmed(), selected) << "round " << round;
    }

    // A single click clears the highlight; the old text is not taken.
    const quint32 selectedAt = *parts.presses->lastPressIn(console.app.window());
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return parts.presses->lastPressIn(console.app.window()) != selectedAt; }));
    const Capture cleared = awaitWithin(parts.bridge.captureSelection());
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared.value(), std::nullopt) << "the cleared selection was taken";
}

// Emacs takes Control+C for the start of a command (it waits for the next
// key and swallows it) and Control+V for a scroll: the region it holds in
// the primary selection is read without a key sent, and a reply is left on
// the clipboard for its own key. What the user types next goes into the
// buffer.
TEST(CommandKeyEditorX11Test, EmacssRegionIsReadWithoutAKeyAndTheReplyWaitsOnTheClipboard)
{
    if (!DesktopApplication::available(QStringLiteral("emacs")))
        GTEST_SKIP() << "Emacs is not installed";
    TerminalBridge parts;
    ASSERT_TRUE(parts.presses->isValid());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("first line\nround one i think this plan works\nlast line\n");
    }
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    DesktopApplication emacs(QStringLiteral("emacs"), {QStringLiteral("-Q"), path}, environment, QString(), 120000);
    ASSERT_TRUE(emacs.isRunning()) << "Emacs showed no window";
    const QString window = QString::number(emacs.window());

    // The second line as a region, marked from the keyboard.
    const QString line = QStringLiteral("round one i think this plan works");
    const auto marked = [&] {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("ctrl+g"),
                 QStringLiteral("alt+less"), QStringLiteral("ctrl+n"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+space"),
                 QStringLiteral("ctrl+e")});
        return waitUntil([&] { return primaryText() == line; }, 3000);
    };
    ASSERT_TRUE(waitUntil(marked, 60000)) << "the region never reached the primary selection: " << primaryText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return awaitWithin(parts.primary->isOwnedByProcessOf(emacs.window())); }));

    X11Pasteboard otherClient;
    otherClient.writeString(QStringLiteral("earlier clipboard"));
    ASSERT_TRUE(waitUntil([&] { return awaitWithin(otherClient.readString()) == QStringLiteral("earlier clipboard"); }));

    const Capture captured = awaitWithin(parts.bridge.captureSelection());
    ASSERT_TRUE(captured.ok());
    EXPECT_EQ(captured.value(), std::optional<QString>(line));
    EXPECT_EQ(awaitWithin(otherClient.readString()), QStringLiteral("earlier clipboard"));

    const Paste pasted = awaitWithin(parts.bridge.replaceSelection(
        QStringLiteral("Round one, I think this plan works."), PasteTarget(emacs.windowPid(), emacs.window())));
    ASSERT_FALSE(pasted.ok());
    EXPECT_EQ(pasted.error(), TextBridgeError::pasteNotSent);
    EXPECT_TRUE(waitUntil(
        [&] { return awaitWithin(otherClient.readString()) == QStringLiteral("Round one, I think this plan works."); }, 3000))
        << "the reply is not on the clipboard";

    // The next key the user types is text again, and the buffer is saved as
    // they see it: nothing typed into it, nothing swallowed.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Z")});
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("ctrl+x"),
             QStringLiteral("ctrl+s")});
    const auto saved = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return saved().contains(QStringLiteral("worksZ")); }, 5000))
        << saved().toStdString();
    EXPECT_EQ(saved(), QStringLiteral("first line\nround one i think this plan worksZ\nlast line\n"));
}
