// A word processor through the real solvane binary: LibreOffice Writer
// started as a user starts it, with a fresh profile. A quick rewrite and an
// ask replace the selected text of its document (read back from the
// document's paragraphs on the accessibility bus), the user's clipboard stays
// theirs, and the status display and the pill show at the selection, not at
// the page's edge.

#include "DesktopApplication.h"
#include "OnboardedUserTest.h"
#include "RunningApplication.h"
#include "StoredSession.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace solvane;

namespace {

// One press and release of the left Control key, held 50 ms, split on spaces into xdotool
// arguments. askRoad sends this to open the pill, while rewriteRoad sends
// test::doubleTapOfControl().
const QStringList kSingleTap = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');
// shownWindow tells the status display and the pill apart only by these titles, looking among the
// visible windows of solvane's own process.
constexpr const char *kStatusTitle = "Solvane status";
constexpr const char *kPillTitle = "Solvane";

class WordProcessorEndToEndTest : public test::OnboardedUserTest
{
protected:
    WordProcessorEndToEndTest() : OnboardedUserTest(QStringLiteral("writer")) {}

    void SetUp() override
    {
        // The skip comes before the base SetUp, so the onboarding setup runs only on machines
        // where Writer can be started.
        if (!test::DesktopApplication::available(QStringLiteral("soffice")))
            GTEST_SKIP() << "LibreOffice Writer is not installed";
        OnboardedUserTest::SetUp();
    }

    // The document's paragraphs.
    std::optional<QList<test::AccessibleUi::TextBlock>> paragraphs()
    {
        // A document window is any window whose title ends in " - LibreOffice Document". Its
        // paragraphs are the blocks under the "document text" element.
        return app.ui.textBlocks(writerPid, QRegularExpression(QStringLiteral(".* - LibreOffice Document")),
                                 QStringLiteral("document text"));
    }

    // Paragraph texts are joined with newlines. An unreadable document gives an empty string, so a
    // waitUntil comparing against the expected text simply keeps waiting.
    QString documentText()
    {
        const auto blocks = paragraphs();
        QStringList texts;
        for (const auto &block : blocks.value_or(QList<test::AccessibleUi::TextBlock>()))
            texts << block.text;
        return texts.join(u'\n');
    }

    // Writer in front with `text` as its only paragraph, all of it selected.
    ::testing::AssertionResult prepare(const QString &text, const QString &shown)
    {
        // --sync waits until Writer is really active before any key is sent. writerWindow must
        // already be set by the test body.
        if (test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(writerWindow)}) != 0)
            return ::testing::AssertionFailure() << "could not bring Writer to the front";
        // Select all and BackSpace clear the whole document. The exit status is ignored here,
        // because the typing check and the wait below catch a failure.
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        if (!app.type(text))
            return ::testing::AssertionFailure() << "could not type into the document";
        if (!test::waitUntil([&] { return documentText() == shown; }, 10000))
            return ::testing::AssertionFailure() << "the document shows \"" << documentText().toStdString() << "\"";
        // The whole paragraph is selected again for the caller's tap, followed by a 300 ms pause.
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        test::spin(300);
        return ::testing::AssertionSuccess();
    }

    // Only a window with exactly this title in solvane's process counts. If there are several, the
    // first one's geometry is used.
    std::optional<QRect> shownWindow(const char *title)
    {
        const QList<quint32> windows = test::visibleWindowsNamed(QString::fromLatin1(title), app.pid());
        if (windows.isEmpty())
            return std::nullopt;
        return test::windowGeometry(windows.first());
    }

    // `panel` shows at the selection starting at `text`: its left edge at
    // the text's (not at the page's edge further left), just above the line
    // or just inside it.
    static ::testing::AssertionResult atTheText(const QRect &panel, const QRect &text)
    {
        // The left edges may differ by at most 6 px. Vertically, the panel must overlap a band
        // from 40 px above the text to 40 px below it. For text spanning y 200–218, a panel passes
        // if its bottom is at least 160 and its top at most 258.
        const bool left = std::abs(panel.left() - text.left()) <= 6;
        const bool height = panel.bottom() >= text.top() - 40 && panel.top() <= text.bottom() + 40;
        if (left && height)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "shown at " << panel.x() << "," << panel.y() << " " << panel.width() << "x"
                                             << panel.height() << ", the text starts at " << text.x() << "," << text.y();
    }

    QRect firstCharacter()
    {
        const auto blocks = paragraphs();
        // With no readable paragraph this is an empty QRect, so atTheText then measures against
        // the origin.
        return blocks && !blocks->isEmpty() ? blocks->first().firstCharacter : QRect();
    }

    ::testing::AssertionResult rewriteRoad()
    {
        // The clipboard is set first, so the check after the rewrite shows that the user's own
        // content came back.
        const QString clipboard = QStringLiteral("copied before the rewrite");
        if (!test::setClipboard(clipboard))
            return ::testing::AssertionFailure() << "could not set the clipboard";
        // Writer's own correction capitalises the sentence's start as it is typed.
        if (auto ready = prepare(QStringLiteral("i think  this plan works"), QStringLiteral("I think  this plan works")); !ready)
            return ready;
        // The position is read before the tap, while the selection still starts at the paragraph's
        // first character.
        const QRect text = firstCharacter();
        if (test::xdotool(test::doubleTapOfControl()) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        std::optional<QRect> status;
        // This differs from the shown text only by the collapsed double space and the final full
        // stop.
        const QString after = QStringLiteral("I think this plan works.");
        if (!test::waitUntil([&] {
                // The status display is caught during the wait because it may close before the
                // text check succeeds. Once it has been seen, its first geometry is kept.
                status = status ? status : shownWindow(kStatusTitle);
                return documentText() == after;
            }, 20000))
            return ::testing::AssertionFailure() << "the document shows \"" << documentText().toStdString()
                                                 << "\"; the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        // If the display was never seen during the wait, another 3 s are allowed before this
        // counts as failing.
        if (!status && !test::waitUntil([&] { return (status = shownWindow(kStatusTitle)).has_value(); }, 3000))
            return ::testing::AssertionFailure() << "rewritten without a status display";
        if (auto placed = atTheText(*status, text); !placed)
            return placed << " (status display)";
        if (!test::waitUntil([&] { return test::clipboardText() == clipboard; }, 5000))
            return ::testing::AssertionFailure() << "the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        // The result is ignored. The wait only gives the status display up to 8 s to close before
        // the next run.
        test::waitUntil([&] { return !shownWindow(kStatusTitle).has_value(); }, 8000);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult askRoad()
    {
        const QString clipboard = QStringLiteral("copied before the ask");
        if (!test::setClipboard(clipboard))
            return ::testing::AssertionFailure() << "could not set the clipboard";
        if (auto ready = prepare(QStringLiteral("we  should meet on monday"), QStringLiteral("We  should meet on monday")); !ready)
            return ready;
        const QRect text = firstCharacter();
        if (test::xdotool(kSingleTap) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        // The pill counts as shown once solvane exposes an accessible "Ask" text element. Only
        // then is its window's geometry read.
        if (!test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); },
                             5000))
            return ::testing::AssertionFailure() << "no pill after a single tap";
        const auto pill = shownWindow(kPillTitle);
        if (!pill)
            return ::testing::AssertionFailure() << "no pill window";
        if (auto placed = atTheText(*pill, text); !placed) {
            // Escape closes the misplaced pill before the failure is returned, so the next run
            // does not start with it open.
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            return placed << " (pill)";
        }
        test::spin(200);
        if (!app.type(QStringLiteral("make it formal")))
            return ::testing::AssertionFailure() << "could not type the request";
        // Typing begun as the pill showed is typed blind: the user reads the
        // pill and sends it with Ctrl+Return.
        test::spin(1300);
        // Ctrl+Return sends the typed request.
        if (test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}) != 0)
            return ::testing::AssertionFailure() << "could not type the request";
        const QString after = QStringLiteral("We should meet on monday.");
        if (!test::waitUntil([&] { return documentText() == after; }, 20000))
            return ::testing::AssertionFailure() << "the document shows \"" << documentText().toStdString() << "\"";
        if (!test::waitUntil([&] { return test::clipboardText() == clipboard; }, 5000))
            return ::testing::AssertionFailure() << "the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        // Both the pill and the status display get up to 8 s to close. The result is ignored.
        test::waitUntil([&] { return !shownWindow(kPillTitle).has_value() && !shownWindow(kStatusTitle).has_value(); }, 8000);
        return ::testing::AssertionSuccess();
    }

    // Both stay 0 until the test body fills them: the pid from the launched Writer, and the window
    // id from xdotool's active window.
    qint32 writerPid = 0;
    quint32 writerWindow = 0;
};

} // namespace

// SOLVANE_WRITER_ROADS_RUNS sets how many times each road is walked (once by default).
TEST_F(WordProcessorEndToEndTest, RewriteAndAskReplaceTheSelectionAndShowAtIt)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());

    // A temporary HOME gives Writer nothing from the user's own configuration, and QTemporaryDir
    // removes it when the test ends.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    // The UserInstallation option takes a file URL, so the profile directory inside the temporary
    // home is converted to one.
    const QString profile = QUrl::fromLocalFile(home.filePath(QStringLiteral("profile"))).toString();
    test::DesktopApplication writer(QStringLiteral("soffice"),
                                    {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--norestore"),
                                     QStringLiteral("--writer")},
                                    environment, QStringLiteral("Tip of the Day|LibreOffice Writer"), 180000);
    ASSERT_TRUE(writer.isRunning()) << "no Writer window";
    writerPid = writer.windowPid();
    // The tip a first start shows over the document is closed as a user closes it.
    ASSERT_TRUE(writer.dismiss(QStringLiteral("^Tip of the Day"), 15000)) << "the tip stays open";
    // Only when the active window's name shows LibreOffice Writer is its id kept, and the wait
    // then also needs the paragraphs to be readable. Otherwise it pauses 500 ms before trying
    // again, for up to 60 s.
    ASSERT_TRUE(test::waitUntil([&] {
        const test::ToolRun active = test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        const test::ToolRun name = test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
        if (QString::fromUtf8(name.output).contains(QStringLiteral("LibreOffice Writer"))) {
            writerWindow = active.output.trimmed().toUInt();
            return paragraphs().has_value();
        }
        test::spin(500);
        return false;
    }, 60000)) << "Writer's document never showed";

    // The variable is read as an integer. Unset, zero, negative or non-numeric values all give one
    // run.
    const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_WRITER_ROADS_RUNS"));
    // Each road is walked `runs` times in turn. A failed run is added as a failure without
    // stopping, so the remaining runs and the other road still go ahead.
    const struct
    {
        const char *name;
        std::function<::testing::AssertionResult()> road;
    } all[] = {{"rewrite", [&] { return rewriteRoad(); }}, {"ask", [&] { return askRoad(); }}};
    for (const auto &road : all) {
        int passed = 0;
        for (int i = 0; i < runs; ++i) {
            const ::testing::AssertionResult result = road.road();
            if (result)
                ++passed;
            else
                ADD_FAILURE() << road.name << " run " << i + 1 << ": " << result.message();
        }
        // A tally line such as "[roads] writer ask: 2/3" is printed. The flush keeps it in order
        // with gtest's own output.
        std::printf("[roads] writer %s: %d/%d\n", road.name, passed, runs);
        std::fflush(stdout);
    }
}
