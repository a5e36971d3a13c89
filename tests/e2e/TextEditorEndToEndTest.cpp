// A GTK 4 text editor (Debian's gnome-text-editor, started as users start
// it) through the real solvane binary: a quick rewrite of the selected text,
// and an ask whose request the user types at once after the tap, without
// waiting for the pill. Every key of the request reaches the pill and none
// the document; the reply replaces the selection, and the user's clipboard
// stays theirs. The document is read from the editor's title.

#include "DesktopApplication.h"
#include "RunningApplication.h"
#include "SelectedLineRoads.h"
#include "StoredSession.h"

#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

class TextEditorEndToEndTest : public test::DocumentRoadsTest
{
protected:
    TextEditorEndToEndTest() : DocumentRoadsTest(QStringLiteral("editor")) {}

    void SetUp() override
    {
        if (!test::DesktopApplication::available(QStringLiteral("gnome-text-editor")))
            GTEST_SKIP() << "gnome-text-editor is not installed";
        DocumentRoadsTest::SetUp();
    }

    // A private home for the editor: no session restored, no document of the user's.
    QProcessEnvironment editorHome() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        return environment;
    }

    // The document's first line with its white space folded and a final
    // full stop left out, as the editor's title shows it ("<first line>
    // (Draft) - Text Editor"); compare with titled(). The roads' texts differ
    // from their replies in more than that.
    static QString documentText(const test::DesktopApplication &editor)
    {
        QString title = test::DesktopApplication::tool({QStringLiteral("getwindowname"), QString::number(editor.window())});
        for (const QString &suffix : {QStringLiteral(" - Text Editor"), QStringLiteral(" (Draft)")}) {
            if (title.endsWith(suffix))
                title.chop(suffix.size());
        }
        return title;
    }

    static QString titled(const QString &text)
    {
        QString line = text.simplified();
        if (line.endsWith(u'.'))
            line.chop(1);
        return line;
    }

    // The editor in front holding `text`, all of it selected.
    ::testing::AssertionResult prepare(const test::DesktopApplication &editor, const QString &text)
    {
        if (test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor.window())}) != 0)
            return ::testing::AssertionFailure() << "could not bring the editor to the front";
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        if (!app.type(text))
            return ::testing::AssertionFailure() << "could not type into the editor";
        // The editor retitles its window some time after the keys, later on a busy machine.
        if (!test::waitUntil([&] { return documentText(editor) == titled(text); }, 20000))
            return ::testing::AssertionFailure() << "the editor shows \"" << documentText(editor).toStdString()
                                                 << "\"";
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        // The selection settles in the editor before the gesture.
        test::spin(300);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult landed(const test::DesktopApplication &editor, const QString &clipboard, const QString &after,
                                      int requests)
    {
        if (!test::waitUntil([&] { return documentText(editor) == titled(after); }, 20000))
            return ::testing::AssertionFailure() << "the pill's field holds \"" << app.askText().value_or("<none>").toStdString() << "\"; the editor shows \"" << documentText(editor).toStdString()
                                                 << "\"; " << requestsSoFar() - requests << " request(s) sent; the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        if (auto back = clipboardGivenBack(clipboard); !back)
            return back;
        // The displays go before the next road.
        waitForDisplaysToGo();
        return ::testing::AssertionSuccess();
    }

    // A double tap over the selected text rewrites it in place.
    ::testing::AssertionResult rewriteRoad(const test::DesktopApplication &editor)
    {
        return rewriteWith([&](const QString &line) { return prepare(editor, line); },
                           [&](const QString &clipboard, const QString &reply, int requests) {
                               return landed(editor, clipboard, reply, requests);
                           });
    }

    // A single tap and, at once, the request, typed without waiting for the
    // pill; Ctrl+Return once the pill shows the request (a request typed
    // ahead of the pill goes only with Ctrl+Return): the reply replaces the selection, no key
    // reaches the document.
    ::testing::AssertionResult askAtOnceRoad(const test::DesktopApplication &editor)
    {
        const QString clipboard = QStringLiteral("copied before the ask");
        if (!test::setClipboard(clipboard))
            return ::testing::AssertionFailure() << "could not set the clipboard";
        if (auto ready = prepare(editor, QStringLiteral("we  should meet on monday")); !ready)
            return ready;
        const int requests = requestsSoFar();
        // A tenth of a second after the tap, as the quickest typist starts.
        const QStringList keys = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L sleep 0.1 type --delay 20").split(u' ')
                                 << QStringLiteral("make it formal");
        if (test::xdotool(keys) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        test::waitUntil(
            [&] {
                return app.askText() == QStringLiteral("make it formal");
            },
            8000);
        // The user reads it first, then sends it with Ctrl+Return: a plain
        // Return sends nothing typed before the pill could be seen.
        test::spin(1300);
        if (test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        return landed(editor, clipboard, QStringLiteral("We should meet on monday."), requests);
    }

    // Each road once, or as often as bench/App/roads asks.
    void roads(const test::DesktopApplication &editor)
    {
        walkRoads(QStringLiteral("text editor"), {{"rewrite", [&] { return rewriteRoad(editor); }},
                                                  {"ask typed at once", [&] { return askAtOnceRoad(editor); }}});
    }

    QTemporaryDir home;
};

} // namespace

TEST_F(TextEditorEndToEndTest, RewriteAndAskTypedAtOnceAfterTheTapLandInGnomeTextEditor)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    test::DesktopApplication editor(QStringLiteral("gnome-text-editor"), {QStringLiteral("--standalone")}, editorHome());
    ASSERT_TRUE(editor.isRunning()) << "the editor showed no window";

    roads(editor);
}
