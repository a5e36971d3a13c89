// Web pages through the real solvane binary: a browser started as users
// start it (nothing on its command line about accessibility), one before the
// application and one after it (Chromium), or one before it (Firefox ESR),
// each showing a page with a textarea. A quick
// rewrite and an ask land in the textarea (read back through the page's
// title, which a script keeps in step with the textarea's text), the user's
// clipboard stays theirs, and with the page's tree open the pill and the
// status display show at the field.

#include "Rewrite/RewriteHUDCopy.h"
#include "OnboardedUserTest.h"
#include "RunningApplication.h"
#include "StoredSession.h"
#include "TitledPage.h"
#include "WebBrowser.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

using namespace solvane;

namespace {

const QStringList kSingleTap = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');
const QString kField = QStringLiteral("Draft");
constexpr const char *kStatusTitle = "Solvane status";
constexpr const char *kPillTitle = "Solvane";

// One page per browser, told apart by the title's first word.
QString writePage(const QTemporaryDir &dir, const QString &label)
{
    return test::writeTitledPage(dir, label,
                                 QStringLiteral("<textarea id=\"field\" aria-label=\"Draft\" rows=\"6\" cols=\"60\" autofocus></textarea>"));
}

class WebPageEndToEndTest : public test::OnboardedUserTest
{
protected:
    WebPageEndToEndTest() : OnboardedUserTest(QStringLiteral("web")) {}

    void SetUp() override
    {
        if (!test::WebBrowser::available(kind()))
            GTEST_SKIP() << test::WebBrowser::programName(kind()).toStdString() << " is not installed";
        OnboardedUserTest::SetUp();
    }

    // The browser the test drives: Firefox ESR for the tests named so.
    static test::WebBrowser::Kind kind()
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        return name.contains(QStringLiteral("Firefox")) ? test::WebBrowser::Kind::firefox : test::WebBrowser::Kind::chromium;
    }

    // The browser in front with `text` in its textarea, all of it selected
    // (or none, with the caret at its end).
    ::testing::AssertionResult prepare(quint32 window, const QString &label, const QString &text, bool selectAll)
    {
        if (test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)}) != 0)
            return ::testing::AssertionFailure() << "could not bring the browser to the front";
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        if (!app.type(text))
            return ::testing::AssertionFailure() << "could not type into the page";
        if (!test::waitUntil([&] { return test::titledPageText(window, label) == text; }, 5000))
            return ::testing::AssertionFailure() << "the page shows \"" << test::titledPageText(window, label).toStdString() << "\"";
        test::xdotool({QStringLiteral("key"), selectAll ? QStringLiteral("ctrl+a") : QStringLiteral("End")});
        // The selection settles in the page before the gesture.
        test::spin(300);
        return ::testing::AssertionSuccess();
    }

    // The name of the window that holds the keyboard focus.
    static QString keyboardWindowName()
    {
        const test::ToolRun run =
            test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")});
        return QString::fromUtf8(run.output).trimmed();
    }

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }

    // The textarea's rectangle on the screen, when the page's tree is open.
    std::optional<QRect> fieldExtents(qint32 browserPid)
    {
        return app.ui.find(browserPid, kField);
    }

    // `panel` (a window's rectangle) shows at `field` within a few pixels:
    // its left edge at the field's, its bottom just above the field or, with
    // no room there, its top just inside the field's; and none of it past
    // the browser's window.
    static ::testing::AssertionResult atTheField(const QRect &panel, const QRect &field, quint32 browserWindow)
    {
        const bool left = std::abs(panel.left() - field.left()) <= 4;
        const int gapAbove = field.top() - (panel.y() + panel.height());
        const int inside = panel.top() - field.top();
        const bool height = (gapAbove >= 0 && gapAbove <= 16) || (inside >= 0 && inside <= 16);
        const std::optional<QRect> window = test::windowGeometry(browserWindow);
        const bool contained = window && window->contains(panel);
        if (left && height && contained)
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "shown at " << panel.x() << "," << panel.y() << " " << panel.width() << "x"
                                                     << panel.height() << ", the field at " << field.x() << "," << field.y() << " "
                                                     << field.width() << "x" << field.height();
        if (window)
            failure << ", the browser's window at " << window->x() << "," << window->y() << " " << window->width() << "x"
                    << window->height();
        return failure;
    }

    std::optional<QRect> shownWindow(const char *title)
    {
        const QList<quint32> windows = test::visibleWindowsNamed(QString::fromLatin1(title), app.pid());
        if (windows.isEmpty())
            return std::nullopt;
        return test::windowGeometry(windows.first());
    }

    // A double tap over the selected text rewrites it in the textarea.
    ::testing::AssertionResult rewriteRoad(const test::WebBrowser &browser, quint32 window, const QString &label,
                                           bool checkPlacement)
    {
        const QString clipboard = QStringLiteral("copied before the rewrite in %1").arg(label);
        if (!test::setClipboard(clipboard))
            return ::testing::AssertionFailure() << "could not set the clipboard";
        if (auto ready = prepare(window, label, QStringLiteral("i think  this plan works"), true); !ready)
            return ready;
        const int requests = requestsSoFar();
        if (test::xdotool(test::doubleTapOfControl()) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        std::optional<QRect> status;
        // What the status display said last, for a run that went wrong.
        QString said = QStringLiteral("nothing");
        const QString after = QStringLiteral("I think this plan works.");
        const bool landed = test::waitUntil(
            [&] {
                if (const auto shown = shownWindow(kStatusTitle)) {
                    status = status.value_or(*shown);
                    for (const QString &text : {RewriteHUDCopy::working(), RewriteHUDCopy::done(), RewriteHUDCopy::copied()}) {
                        if (app.ui.find(app.pid(), text))
                            said = text;
                    }
                }
                return test::titledPageText(window, label) == after;
            },
            20000);
        if (!landed)
            return ::testing::AssertionFailure() << "the page shows \"" << test::titledPageText(window, label).toStdString()
                                                 << "\"; the status display said \"" << said.toStdString() << "\"; "
                                                 << requestsSoFar() - requests << " request(s) sent; the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString()
                                                 << "\"";
        if (!status && !test::waitUntil([&] { return (status = shownWindow(kStatusTitle)).has_value(); }, 3000))
            return ::testing::AssertionFailure() << "rewritten without a status display";
        if (checkPlacement) {
            const auto field = fieldExtents(browser.pid());
            if (!field)
                return ::testing::AssertionFailure() << "the page's field is not in its tree";
            if (auto placed = atTheField(*status, *field, window); !placed)
                return placed << " (status display)";
        }
        if (!test::waitUntil([&] { return test::clipboardText() == clipboard; }, 5000))
            return ::testing::AssertionFailure() << "the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString()
                                                 << "\"";
        // The display goes before the next road.
        test::waitUntil([&] { return !shownWindow(kStatusTitle).has_value(); }, 8000);
        return ::testing::AssertionSuccess();
    }

    // A single tap, a typed request and Return: the reply replaces the
    // selected text in the textarea, not the clipboard.
    ::testing::AssertionResult askRoad(const test::WebBrowser &browser, quint32 window, const QString &label,
                                       bool checkPlacement)
    {
        const QString clipboard = QStringLiteral("copied before the ask in %1").arg(label);
        if (!test::setClipboard(clipboard))
            return ::testing::AssertionFailure() << "could not set the clipboard";
        if (auto ready = prepare(window, label, QStringLiteral("we  should meet on monday"), true); !ready)
            return ready;
        const int requests = requestsSoFar();
        if (test::xdotool(kSingleTap) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        if (!test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); },
                             5000))
            return ::testing::AssertionFailure() << "no pill after a single tap";
        if (checkPlacement) {
            const auto pill = shownWindow(kPillTitle);
            const auto field = fieldExtents(browser.pid());
            if (!pill || !field)
                return ::testing::AssertionFailure() << (pill ? "the page's field is not in its tree" : "no pill window");
            if (auto placed = atTheField(*pill, *field, window); !placed) {
                test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                return placed << " (pill)";
            }
        }
        test::spin(200);
        // Which window had the keyboard when the typing began, for a run
        // that goes wrong.
        const QString typedInto = keyboardWindowName();
        if (!app.type(QStringLiteral("make it formal")))
            return ::testing::AssertionFailure() << "could not type the request";
        // Typing begun as the pill showed is typed blind: the user reads the
        // pill and sends it with Ctrl+Return.
        test::spin(1300);
        if (test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}) != 0)
            return ::testing::AssertionFailure() << "could not type the request";
        const QString after = QStringLiteral("We should meet on monday.");
        if (!test::waitUntil([&] { return test::titledPageText(window, label) == after; }, 20000))
            return ::testing::AssertionFailure() << "typed into \"" << typedInto.toStdString() << "\"; "
                                                 << requestsSoFar() - requests << " request(s) sent; the page shows \""
                                                 << test::titledPageText(window, label).toStdString() << "\", the clipboard \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        if (!test::waitUntil([&] { return test::clipboardText() == clipboard; }, 5000))
            return ::testing::AssertionFailure() << "the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString()
                                                 << "\"";
        test::waitUntil([&] { return !shownWindow(kPillTitle).has_value() && !shownWindow(kStatusTitle).has_value(); }, 8000);
        return ::testing::AssertionSuccess();
    }

    // Both roads in the browser showing `label`, once each; with
    // SOLVANE_ROADS_RUNS set (bench/App/roads), that many times
    // each, the passes printed.
    void roads(const test::WebBrowser &browser, const QString &label)
    {
        SCOPED_TRACE(label.toStdString());
        std::optional<quint32> window;
        ASSERT_TRUE(test::waitUntil([&] { return (window = test::titledPageWindow(label)).has_value(); }, test::WebBrowser::startupMs(kind())))
            << "no browser window";
        ASSERT_EQ(test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*window)}), 0);
        // Bringing the browser to the front opens its page's tree.
        const bool tree = test::waitUntil([&] { return fieldExtents(browser.pid()).has_value(); }, 15000);
        EXPECT_TRUE(tree) << "the page's tree never opened";

        const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_ROADS_RUNS"));
        const struct
        {
            const char *name;
            ::testing::AssertionResult (WebPageEndToEndTest::*road)(const test::WebBrowser &, quint32, const QString &, bool);
        } all[] = {{"rewrite", &WebPageEndToEndTest::rewriteRoad}, {"ask", &WebPageEndToEndTest::askRoad}};
        for (const auto &road : all) {
            int passed = 0;
            for (int i = 0; i < runs; ++i) {
                const ::testing::AssertionResult result = (this->*road.road)(browser, *window, label, tree);
                if (result) {
                    ++passed;
                } else {
                    ADD_FAILURE() << road.name << ": " << result.message();
                    if (runs > 1)
                        std::printf("[roads] %s %s run %d failed: %s\n", qPrintable(label), road.name, i + 1, result.message());
                }
            }
            if (runs > 1)
                std::printf("[roads] %s %s: %d/%d\n", qPrintable(label), road.name, passed, runs);
            std::fflush(stdout);
        }
    }

};

} // namespace

TEST_F(WebPageEndToEndTest, RewriteAndAskLandInTheTextareaOfBrowsersStartedBeforeAndAfter)
{
    QTemporaryDir pages;
    const QString early = QStringLiteral("Early");
    const QString late = QStringLiteral("Late");

    // A browser running before the application starts.
    test::WebBrowser before(kind(), writePage(pages, early));
    ASSERT_TRUE(before.running());
    ASSERT_TRUE(test::waitUntil([&] { return test::titledPageWindow(early).has_value(); }, test::WebBrowser::startupMs(kind())))
        << "the first browser never showed";

    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    roads(before, early);

    // One started while the application runs.
    test::WebBrowser after(kind(), writePage(pages, late));
    ASSERT_TRUE(after.running());
    roads(after, late);
}

// The same in Firefox ESR, started before the application.
TEST_F(WebPageEndToEndTest, RewriteAndAskLandInTheTextareaOfFirefoxEsr)
{
    QTemporaryDir pages;
    const QString label = QStringLiteral("Fox");
    test::WebBrowser browser(kind(), writePage(pages, label));
    ASSERT_TRUE(browser.running());
    ASSERT_TRUE(test::waitUntil([&] { return test::titledPageWindow(label).has_value(); }, test::WebBrowser::startupMs(kind())))
        << "the browser never showed: " << browser.whatItSaid();

    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    roads(browser, label);
}
