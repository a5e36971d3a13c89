// Tk text widgets through the real solvane binary: a window that names no
// process and an application absent from the accessibility bus, whose X11
// paste inserts at the cursor beside the selection (Tk's own binding), or
// replaces it (IDLE's editor, and IDLE itself where it is installed). A
// quick rewrite and an ask of the middle line, selected with the keyboard,
// leave the reply in its place and nothing of the line beside it, say so,
// and give the user's clipboard back; the ask's request carries a
// screenshot of the Tk window.

#include "OnboardedUserTest.h"
#include "RunningApplication.h"
#include "TkTextApp.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

using namespace solvane;

namespace {

const QString firstLine = QStringLiteral("Line one stays.\n");
const QString lastLine = QStringLiteral("\nLast line stays too.");

struct Flavour
{
    const char *name;
    QStringList options; // of the fixture; none for IDLE
    bool idle = false;
};

// A Tk window holding the document: its text, read as it changes, or only
// once a road has settled where reading it takes keys (IDLE).
struct TkWindow
{
    quint32 window = 0;
    std::function<QString()> text;
    bool readWhileWorking = true;
};

// IDLE's editor over a file of its own, found by the file's name in its title.
class IdleEditor
{
public:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("idle")); }

    explicit IdleEditor(const QString &file)
    {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program(), {QStringLiteral("-e"), file});
        if (!m_process.waitForStarted(5000))
            return;
        const QString name = QFileInfo(file).fileName();
        test::waitUntil(
            [&] {
                const QStringList found = test::DesktopApplication::tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                          QStringLiteral("--name"), QRegularExpression::escape(name)})
                                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                if (found.isEmpty())
                    return false;
                if (test::DesktopApplication::tool({QStringLiteral("getactivewindow")}) == found.first()) {
                    m_window = found.first().toUInt();
                    return true;
                }
                test::DesktopApplication::tool({QStringLiteral("windowactivate"), found.first()});
                return false;
            },
            30000);
    }
    ~IdleEditor()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    quint32 window() const { return m_window; }
    // All of the text, selected and read from the primary selection.
    QString text() const
    {
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        test::spin(200);
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")});
        xclip.waitForFinished(3000);
        QString text = QString::fromUtf8(xclip.readAllStandardOutput());
        // Tk keeps a line break after the last line.
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text;
    }

private:
    QProcess m_process;
    quint32 m_window = 0;
};

class TkEndToEndTest : public test::OnboardedUserTest, public ::testing::WithParamInterface<Flavour>
{
protected:
    TkEndToEndTest() : OnboardedUserTest(QStringLiteral("tk")) {}

    void SetUp() override
    {
        if (!test::TkTextApp::available())
            GTEST_SKIP() << "wish is not installed";
        OnboardedUserTest::SetUp();
    }

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }
    QJsonObject lastRequestBody() const
    {
        const QJsonArray sent = app.backend->aiProxyRequests(email);
        return sent.isEmpty() ? QJsonObject() : sent.last().toObject().value(QStringLiteral("body")).toObject();
    }

    // The window holding `middle` between two other lines, the middle line
    // selected with the keyboard (the cursor at its end), in front.
    ::testing::AssertionResult prepare(const TkWindow &tk, const QString &middle)
    {
        if (test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(tk.window)}) != 0)
            return ::testing::AssertionFailure() << "could not bring the Tk window to the front";
        // Everything selected (Tk's Control+/, IDLE's Control+A) and deleted.
        test::xdotool({QStringLiteral("key"), GetParam().idle ? QStringLiteral("ctrl+a") : QStringLiteral("ctrl+slash"),
                       QStringLiteral("Delete")});
        const QString document = firstLine + middle + lastLine;
        if (test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), document}) != 0)
            return ::testing::AssertionFailure() << "could not type into the Tk window";
        if (tk.readWhileWorking && !test::waitUntil([&] { return tk.text() == document; }, 10000))
            return ::testing::AssertionFailure() << "the widget holds \"" << tk.text().toStdString() << "\"";
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home"),
                       QStringLiteral("shift+End")});
        test::spin(300);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult landed(const TkWindow &tk, const QString &clipboard, const QString &reply, int requests,
                                      const QString &status)
    {
        const QString expected = firstLine + reply + lastLine;
        // Where reading takes keys, the road ends first: the request sent, the
        // status said and the displays gone.
        if (!tk.readWhileWorking) {
            test::waitUntil([&] { return requestsSoFar() > requests; }, 20000);
            if (!status.isEmpty() && !test::waitUntil([&] { return app.ui.find(app.pid(), status).has_value(); }, 5000))
                return ::testing::AssertionFailure() << "the status display did not say \"" << status.toStdString() << "\"";
            test::spin(500);
            test::waitUntil([&] {
                return !test::visibleWindowNamed(QStringLiteral("Solvane"), app.pid())
                       && !test::visibleWindowNamed(QStringLiteral("Solvane status"), app.pid());
            }, 8000);
        }
        if (!test::waitUntil([&] { return tk.text() == expected; }, tk.readWhileWorking ? 20000 : 0))
            return ::testing::AssertionFailure() << "the widget holds \"" << tk.text().toStdString() << "\"; "
                                                 << requestsSoFar() - requests << " request(s) sent; the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        if (tk.readWhileWorking && !status.isEmpty()
            && !test::waitUntil([&] { return app.ui.find(app.pid(), status).has_value(); }, 3000))
            return ::testing::AssertionFailure() << "the status display did not say \"" << status.toStdString() << "\"";
        if (!test::waitUntil([&] { return test::clipboardText() == clipboard; }, 5000))
            return ::testing::AssertionFailure() << "the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        // Nothing more goes in after the displays have gone.
        test::waitUntil([&] {
            return !test::visibleWindowNamed(QStringLiteral("Solvane"), app.pid())
                   && !test::visibleWindowNamed(QStringLiteral("Solvane status"), app.pid());
        }, 8000);
        if (tk.readWhileWorking && tk.text() != expected)
            return ::testing::AssertionFailure() << "afterwards the widget holds \"" << tk.text().toStdString() << "\"";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult rewriteRoad(const TkWindow &tk)
    {
        const QString clipboard = QStringLiteral("copied before the rewrite");
        if (!test::setClipboard(clipboard))
            return ::testing::AssertionFailure() << "could not set the clipboard";
        if (auto ready = prepare(tk, QStringLiteral("i think  this plan works")); !ready)
            return ready;
        const int requests = requestsSoFar();
        if (test::xdotool(test::doubleTapOfControl()) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        return landed(tk, clipboard, QStringLiteral("I think this plan works."), requests,
                      QStringLiteral("Rewritten · Ctrl+Z to undo"));
    }

    // A tap, the pill, the request typed into it and sent after a pause.
    ::testing::AssertionResult askRoad(const TkWindow &tk, bool typedAtOnce)
    {
        const QString clipboard = QStringLiteral("copied before the ask");
        if (!test::setClipboard(clipboard))
            return ::testing::AssertionFailure() << "could not set the clipboard";
        if (auto ready = prepare(tk, QStringLiteral("we  should meet on monday")); !ready)
            return ready;
        const int requests = requestsSoFar();
        const QString request = QStringLiteral("make it formal");
        QStringList keys = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');
        if (typedAtOnce)
            keys << QString::fromLatin1("sleep 0.1 type --delay 20").split(u' ') << request;
        if (test::xdotool(keys) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        if (!typedAtOnce) {
            if (!test::waitUntil([&] { return app.ui.text(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); }, 8000))
                return ::testing::AssertionFailure() << "no pill";
            // Typed once the pill has been seen, so its first Return sends it.
            test::spin(1000);
            test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), request});
        }
        if (!test::waitUntil([&] { return app.ui.text(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")) == request; }, 8000))
            return ::testing::AssertionFailure() << "the pill holds \""
                                                 << app.ui.text(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).value_or("<none>").toStdString()
                                                 << "\"";
        // The user reads it before sending; a request typed before the pill
        // could be seen goes only with Ctrl+Return.
        test::spin(1300);
        if (test::xdotool({QStringLiteral("key"), typedAtOnce ? QStringLiteral("ctrl+Return") : QStringLiteral("Return")}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        auto result = landed(tk, clipboard, QStringLiteral("We should meet on monday."), requests, QString());
        if (!result)
            return result;
        if (lastRequestBody().value(QStringLiteral("screenshot_bytes")).toInteger() <= 0)
            return ::testing::AssertionFailure() << "the request went without a screenshot of the Tk window";
        return result;
    }

    // Each road once; with SOLVANE_ROADS_RUNS set, that many times each,
    // the passes printed.
    void roads(const TkWindow &tk)
    {
        const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_ROADS_RUNS"));
        const struct
        {
            const char *name;
            std::function<::testing::AssertionResult()> road;
        } all[] = {{"rewrite", [&] { return rewriteRoad(tk); }},
                   {"ask", [&] { return askRoad(tk, false); }},
                   {"ask typed at once", [&] { return askRoad(tk, true); }}};
        for (const auto &road : all) {
            int passed = 0;
            for (int i = 0; i < runs; ++i) {
                const ::testing::AssertionResult result = road.road();
                if (result) {
                    ++passed;
                } else {
                    ADD_FAILURE() << road.name << ": " << result.message();
                    if (runs > 1)
                        std::printf("[roads] Tk %s %s run %d failed: %s\n", GetParam().name, road.name, i + 1, result.message());
                }
            }
            if (runs > 1)
                std::printf("[roads] Tk %s %s: %d/%d\n", GetParam().name, road.name, passed, runs);
            std::fflush(stdout);
        }
    }
};

} // namespace

TEST_P(TkEndToEndTest, RewriteAndAsksLeaveOnlyTheReplyInPlaceOfTheSelectedLine)
{
    if (GetParam().idle && IdleEditor::program().isEmpty())
        GTEST_SKIP() << "IDLE is not installed";
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    if (GetParam().idle) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("notes.py"));
        QFile(file).open(QIODevice::WriteOnly);
        IdleEditor idle(file);
        ASSERT_NE(idle.window(), 0u) << "IDLE's editor did not come up";
        roads(TkWindow{idle.window(), [&] { return idle.text(); }, false});
        return;
    }
    test::TkTextApp tk(QStringLiteral("Tk %1").arg(QString::fromLatin1(GetParam().name)), QString(), GetParam().options);
    ASSERT_TRUE(tk.isRunning()) << "the Tk window did not come up";
    roads(TkWindow{tk.window(), [&] { return tk.text(); }, true});
}

INSTANTIATE_TEST_SUITE_P(Widgets, TkEndToEndTest,
                         ::testing::Values(Flavour{"text", {}}, Flavour{"replacing", {QStringLiteral("-replacing")}},
                                           Flavour{"idle", {}, true}),
                         [](const ::testing::TestParamInfo<Flavour> &info) { return std::string(info.param.name); });
