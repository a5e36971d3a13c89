// The lists of real applications whose focus the accessibility bus shows
// late or as an element of no particular kind, through the real solvane
// binary: Geany's message list (a GTK 3 tree of its status messages, in a
// window whose menus hold hundreds of items) and the GTK 4 demo's list
// view and tree view (the focus on a generic element in a row, or on the
// tree as a whole). A request typed at once after a tap reaches the list
// whole, and so does a key pressed a moment after it: no pill opens and
// nothing is sent; a double tap on a row says it is not a text field and
// sends nothing. Each application is skipped where
// it is not installed. What reaches the application is read as the
// characters of the key presses the X server delivers to its focus window.
// SOLVANE_ROADS_RUNS repeats each road and prints the passes.

#include "DesktopApplication.h"
#include "OnboardedUserTest.h"
#include "Rewrite/RewriteHUDCopy.h"
#include "RunningApplication.h"

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace solvane;

namespace {

// One application's list: started, and the keyboard put in it.
struct ListCase
{
    const char *name;
    const char *program;
    QStringList arguments;
    const char *windowName;
    // Where a click puts the keyboard on a row, in the window's frame.
    QPoint (*row)(const QRect &frame);
};

// The characters of the key presses delivered to one window, as they come.
class KeyWitness
{
public:
    // Keys typing no character are heard as their names ("<Down>").
    explicit KeyWitness(const QString &window)
    {
        m_process.start(QStringLiteral(SOLVANE_KEY_WITNESS), {window, QStringLiteral("--names")});
        m_ready = m_process.waitForStarted(5000)
                  && test::waitUntil([&] { return (m_heard += m_process.readAllStandardOutput()).contains("ready\n"); }, 5000);
        m_heard.clear();
    }
    ~KeyWitness()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool isReady() const { return m_ready; }

    // Everything delivered so far, one character a press.
    QString delivered()
    {
        m_heard += m_process.readAllStandardOutput();
        QString text;
        for (const QByteArray &line : m_heard.split('\n'))
            text += QString::fromUtf8(line);
        return text;
    }

private:
    QProcess m_process;
    QByteArray m_heard;
    bool m_ready = false;
};

class ApplicationListsEndToEndTest : public test::OnboardedUserTest, public ::testing::WithParamInterface<ListCase>
{
protected:
    ApplicationListsEndToEndTest() : OnboardedUserTest(QStringLiteral("lists")) {}

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }
    bool pillShows() { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); }

    // What the status display has said until it has gone (or 10 s).
    QString statusSaid()
    {
        QString said;
        test::waitUntil(
            [&] {
                for (const QString &text : {RewriteHUDCopy::notText(), RewriteHUDCopy::nothingSelected(), RewriteHUDCopy::working(),
                                            RewriteHUDCopy::pastedUnchecked(), RewriteHUDCopy::done()}) {
                    if (app.ui.find(app.pid(), text)) {
                        said = text;
                        return false;
                    }
                }
                return !said.isEmpty();
            },
            10000);
        return said;
    }

    // Repeats `road` SOLVANE_ROADS_RUNS times (once without it), printing the passes.
    void repeat(const QString &name, const std::function<::testing::AssertionResult()> &road)
    {
        const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_ROADS_RUNS"));
        int passed = 0;
        for (int i = 0; i < runs; ++i) {
            const ::testing::AssertionResult result = road();
            if (result)
                ++passed;
            else
                ADD_FAILURE() << name.toStdString() << ", run " << i + 1 << ": " << result.message();
        }
        if (runs > 1)
            std::printf("[lists] %s: %d/%d\n", qPrintable(name), passed, runs);
        std::fflush(stdout);
    }

    QTemporaryDir home;
};

} // namespace

TEST_P(ApplicationListsEndToEndTest, KeysTypedAtOnceReachTheListAndADoubleTapSaysItIsNotText)
{
    const ListCase &list = GetParam();
    if (!test::DesktopApplication::available(QString::fromLatin1(list.program)))
        GTEST_SKIP() << list.program << " is not installed";
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    QStringList arguments = list.arguments;
    arguments.replaceInStrings(QStringLiteral("HOME"), home.path());
    test::DesktopApplication running(QString::fromLatin1(list.program), arguments, environment,
                                     QString::fromLatin1(list.windowName));
    ASSERT_TRUE(running.isRunning()) << list.program << " showed no window";
    // On the bus (a busy start joins it late), and settled.
    const QRegularExpression title(QStringLiteral(".*%1.*").arg(QRegularExpression::escape(QString::fromLatin1(list.windowName))));
    ASSERT_TRUE(test::waitUntil([&] { return app.ui.nameMatching(running.pid(), title).has_value(); }, 30000))
        << list.program << " never showed its window on the accessibility bus";
    test::spin(1000);
    const auto frame = test::windowGeometry(running.window());
    ASSERT_TRUE(frame);
    // A click on a row; the pointer then leaves the window. Escape first
    // closes what typing into a tree opened (its search).
    const auto intoTheList = [&] {
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(running.window())});
        test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        const QPoint row = list.row(*frame);
        test::xdotool({QStringLiteral("mousemove"), QString::number(row.x()), QString::number(row.y()), QStringLiteral("click"),
                       QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("1279"), QStringLiteral("799")});
        test::spin(500);
    };

    // Into the list, `keys` pressed there: the list gets `expected`
    // whole, no pill opens and nothing is sent.
    const auto keysReachTheList = [&](const QStringList &keys, const QString &expected) -> ::testing::AssertionResult {
        intoTheList();
        // GTK takes the keyboard on a window of its own inside the frame.
        const test::ToolRun focus =
            test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
        KeyWitness witness(QString::fromUtf8(focus.output).trimmed());
        if (!witness.isReady())
            return ::testing::AssertionFailure() << "the key witness did not start";
        const QString before = witness.delivered();
        const int requests = requestsSoFar();
        if (test::xdotool(keys) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        bool pill = false;
        QString inList;
        test::waitUntil(
            [&] {
                pill = pill || pillShows();
                inList = witness.delivered().mid(before.size());
                return inList == expected;
            },
            8000);
        // A pill opening late over the list counts too.
        test::waitUntil([&] { return (pill = pill || pillShows()); }, 3000);
        const int sent = requestsSoFar() - requests;
        if (pill) {
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 3000);
        }
        if (inList != expected || pill || sent != 0)
            return ::testing::AssertionFailure() << "the list got \"" << inList.toStdString() << "\""
                                                 << (pill ? ", a pill opened" : "") << ", " << sent << " request(s) sent";
        return ::testing::AssertionSuccess();
    };

    repeat(QString::fromLatin1(list.name) + QStringLiteral(", typed at once"), [&] {
        const QString text = QStringLiteral("make it formal");
        return keysReachTheList(test::tapThenTypeKeys(text), text);
    });

    // A key pressed a moment after the tap (the user looked at the list
    // first): it moves the list, and no pill opens.
    repeat(QString::fromLatin1(list.name) + QStringLiteral(", a key 1.5 s later"), [&] {
        return keysReachTheList(QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L sleep 1.5 key Down").split(u' '),
                                QStringLiteral("<Down>"));
    });

    repeat(QString::fromLatin1(list.name) + QStringLiteral(", double tap"), [&]() -> ::testing::AssertionResult {
        intoTheList();
        const int requests = requestsSoFar();
        test::xdotool(test::doubleTapOfControl());
        const QString said = statusSaid();
        const int sent = requestsSoFar() - requests;
        if (said != RewriteHUDCopy::notText() || sent != 0)
            return ::testing::AssertionFailure() << "said \"" << said.toStdString() << "\", " << sent << " request(s) sent";
        return ::testing::AssertionSuccess();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ApplicationListsEndToEndTest,
    ::testing::Values(
        // Its message window spans the window's bottom, above the status bar.
        ListCase{"Geany's message list", "geany", {QStringLiteral("--new-instance"), QStringLiteral("-c"), QStringLiteral("HOME/geany")},
                 "Geany", [](const QRect &frame) { return QPoint(frame.center().x(), frame.bottom() - 110); }},
        // The schemas, down the window's left side.
        ListCase{"GTK 4's list view", "gtk4-demo", {QStringLiteral("--run=listview_settings")}, "Settings",
                 [](const QRect &frame) { return QPoint(frame.x() + frame.width() / 5, frame.y() + frame.height() / 3); }},
        ListCase{"GTK 4's tree view", "gtk4-demo", {QStringLiteral("--run=list_store")}, "List Store",
                 [](const QRect &frame) { return QPoint(frame.center().x(), frame.y() + frame.height() * 3 / 5); }}),
    [](const auto &info) {
        const std::string name = info.param.name;
        return name.find("Geany") != std::string::npos ? std::string("GeanyMessageList")
               : name.find("tree") != std::string::npos ? std::string("Gtk4TreeView")
                                                         : std::string("Gtk4ListView");
    });
