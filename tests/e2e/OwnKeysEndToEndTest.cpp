// Editors whose Control chords are not the clipboard's, through the real
// solvane binary, each started as a user starts it: gvim (vim's GTK build,
// its defaults) with the middle of three lines selected in Insert mode and
// in Visual mode, and xedit (the Athena widgets) with the line dragged over.
// Control+C leaves vim's Insert mode and inserts a cut buffer in the Athena
// widgets; Control+V begins a block there and pages down here. No chord
// reaches them: each gesture sends one request carrying the selected line,
// the document stays as it was, the editor in its mode, and the reply waits
// on the clipboard for the editor's own paste key, which the status names.
// A tap while typing in vim's Insert mode changes nothing in vim.

#include "DesktopApplication.h"
#include "Rewrite/RewriteHUDCopy.h"
#include "RunningApplication.h"
#include "SelectedLineRoads.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace solvane;

namespace {

const QString kFirst = QStringLiteral("first line stays");
const QString kLast = QStringLiteral("last line stays");

std::optional<QString> primaryText()
{
    const test::ToolRun run = test::runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"),
                                                                      QStringLiteral("-o")},
                                            {}, 3000);
    if (run.exitCode != 0)
        return std::nullopt;
    return QString::fromUtf8(run.output);
}

// An editor holding three lines, the middle one selected as the editor selects.
struct KeptDocument
{
    QString name;
    // The editor's own paste key the status names.
    QString pasteKey;
    // Puts `line` between the other two and selects it; false when the
    // selection did not show.
    std::function<bool(const QString &line)> prepare;
    // The lines, joined by line breaks.
    std::function<QString()> text;
    // The editor's mode (empty where it has none) and what it is once the
    // selection is let go with Escape.
    std::function<QString()> mode;
    std::function<QString()> modeAfterEscape;
    // Where the paste key reads the primary selection, it holds the reply.
    bool replyOnPrimary = false;
};

class OwnKeysEndToEndTest : public test::DocumentRoadsTest
{
protected:
    OwnKeysEndToEndTest() : DocumentRoadsTest(QStringLiteral("ownkeys")) {}

    QProcessEnvironment editorHome() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        return environment;
    }

    static QString polished(const QString &line)
    {
        QString text = line.simplified();
        text[0] = text[0].toUpper();
        return text + u'.';
    }

    // `kind`: "rewrite", "ask" (typed once the pill is seen) or "typed at once".
    ::testing::AssertionResult keptRoad(const KeptDocument &document, const QString &kind)
    {
        const bool rewrite = kind == QLatin1String("rewrite");
        const QString line = rewrite ? QStringLiteral("i think  this plan works") : QStringLiteral("we  should meet on monday");
        const QString reply = polished(line);
        if (!test::setClipboard(QStringLiteral("copied before the ") + kind))
            return ::testing::AssertionFailure() << "could not set the clipboard";
        if (!document.prepare(line))
            return ::testing::AssertionFailure() << "the line did not show selected: the primary selection holds \""
                                                 << primaryText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        // Read only afterwards: xedit is read through a click on its Save
        // button, and a click since the selection was made clears it.
        const QString before = kFirst + u'\n' + line + u'\n' + kLast;
        const QString mode = document.mode();
        const int requests = requestsSoFar();
        if (rewrite) {
            test::xdotool(test::doubleTapOfControl());
        } else if (auto asked = askThroughThePill(kind == QLatin1String("typed at once")); !asked) {
            return asked << "; the editor holds \"" << document.text().toStdString() << "\"";
        }
        const QString told = RewriteHUDCopy::copiedForOwnKeys(document.pasteKey);
        const bool said = test::waitUntil([&] { return app.ui.find(app.pid(), told).has_value(); }, 20000);
        const bool onClipboard = test::waitUntil([&] { return test::clipboardText() == reply; }, 5000);
        waitForDisplaysToGo();
        const int sent = requestsSoFar() - requests;
        const QString body = QString::fromUtf8(QJsonDocument(lastRequestBody()).toJson(QJsonDocument::Compact));
        const QString after = document.text();
        const QString modeAfter = document.mode();
        auto failure = [&] {
            return ::testing::AssertionFailure()
                   << sent << " request(s)" << (body.contains(line) ? " with the selection" : " WITHOUT the selection")
                   << "; told \"" << told.toStdString() << "\": " << (said ? "yes" : "no") << "; the editor holds \""
                   << after.toStdString() << "\" in mode \"" << modeAfter.toStdString() << "\" (was \"" << mode.toStdString()
                   << "\"); the clipboard holds \"" << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        };
        if (sent != 1 || !body.contains(line) || !said || !onClipboard || after != before || modeAfter != mode)
            return failure();
        if (document.replyOnPrimary && primaryText() != reply)
            return failure() << "; the primary selection holds \"" << primaryText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        // The selection let go, the editor is where the user left it.
        if (document.modeAfterEscape) {
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            const QString expected = document.modeAfterEscape();
            if (!test::waitUntil([&] { return document.mode() == expected; }, 3000))
                return failure() << "; after Escape the mode is \"" << document.mode().toStdString() << "\", not \""
                                 << expected.toStdString() << "\"";
        }
        return ::testing::AssertionSuccess();
    }

    void roads(const KeptDocument &document, std::vector<Road> more = {})
    {
        std::vector<Road> all{{"rewrite", [&] { return keptRoad(document, QStringLiteral("rewrite")); }},
                              {"ask", [&] { return keptRoad(document, QStringLiteral("ask")); }},
                              {"ask typed at once", [&] { return keptRoad(document, QStringLiteral("typed at once")); }}};
        for (Road &road : more)
            all.push_back(std::move(road));
        walkRoads(document.name, all);
    }

    QTemporaryDir home;
};

// gvim over a server name of its own, asked for its lines and its mode
// without a key.
class Gvim
{
public:
    explicit Gvim(const QString &file, const QProcessEnvironment &environment)
        : m_server(QStringLiteral("SOLVANE%1").arg(QRandomGenerator::global()->generate()))
        , m_app(QStringLiteral("vim.gtk3"), {QStringLiteral("-g"), QStringLiteral("-f"), QStringLiteral("--servername"), m_server, file},
                environment, QString(), 60000)
    {
    }
    bool isRunning() const { return m_app.isRunning(); }
    quint32 window() const { return m_app.window(); }

    QString expr(const QString &expression) const
    {
        const test::ToolRun run = test::runTool(QStringLiteral("vim.gtk3"), {QStringLiteral("--servername"), m_server,
                                                                             QStringLiteral("--remote-expr"), expression});
        return QString::fromUtf8(run.output).trimmed();
    }
    QString text() const { return expr(QStringLiteral("join(getline(1, '$'), \"\\n\")")); }
    QString mode() const { return expr(QStringLiteral("mode()")); }

    // The three lines, the cursor at the start, in Normal mode; then `keys`
    // typed as the user types them, which select `line` unless `selects` is false.
    bool prepare(const QString &line, const QString &keys, bool selects = true)
    {
        test::runTool(QStringLiteral("vim.gtk3"), {QStringLiteral("--servername"), m_server, QStringLiteral("--remote-send"),
                                                   QStringLiteral("<C-\\><C-N>")});
        expr(QStringLiteral("deletebufline(bufnr(), 1, '$') + setline(1, ['%1', '%2', '%3'])").arg(kFirst, line, kLast));
        if (!test::waitUntil([&] { return mode() == QLatin1String("n") && text() == kFirst + u'\n' + line + u'\n' + kLast; }, 5000))
            return false;
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window())});
        test::xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys.split(u' '));
        if (!selects)
            return test::waitUntil([&] { return mode() == QLatin1String("i"); }, 3000);
        return test::waitUntil([&] { return primaryText() == line; }, 3000);
    }

private:
    QString m_server;
    test::DesktopApplication m_app;
};

// Where xedit shows its Save button and the start and end of its second
// line, from its window's top left corner (its default font and layout).
constexpr QPoint kSaveButton(65, 13);
constexpr int kSecondLineY = 158;
constexpr int kLineHeight = 22;

std::optional<QPoint> windowCorner(quint32 window)
{
    const test::ToolRun run = test::runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    std::optional<int> x, y;
    for (const QByteArray &line : run.output.split('\n')) {
        const QList<QByteArray> pair = line.trimmed().split(':');
        if (pair.size() != 2)
            continue;
        if (pair[0] == "Absolute upper-left X")
            x = pair[1].trimmed().toInt();
        else if (pair[0] == "Absolute upper-left Y")
            y = pair[1].trimmed().toInt();
    }
    if (!x || !y)
        return std::nullopt;
    return QPoint(*x, *y);
}

} // namespace

TEST_F(OwnKeysEndToEndTest, GvimInInsertAndVisualModeKeepsItsModeAndItsText)
{
    if (!test::DesktopApplication::available(QStringLiteral("vim.gtk3")))
        GTEST_SKIP() << "vim-gtk3 is not installed";
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const QString file = home.filePath(QStringLiteral("notes.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    Gvim gvim(file, editorHome());
    ASSERT_TRUE(gvim.isRunning()) << "gvim showed no window";
    const QString pasteKey = QStringLiteral("\"+p, or Ctrl+R + in Insert mode");

    for (const bool insert : {true, false}) {
        KeptDocument document;
        document.name = insert ? QStringLiteral("gvim, Insert mode") : QStringLiteral("gvim, Visual mode");
        document.pasteKey = pasteKey;
        document.prepare = [&gvim, insert](const QString &line) {
            // The second line selected to its last character: from Insert
            // mode through Ctrl+O, or in Visual mode.
            return gvim.prepare(line, insert ? QStringLiteral("g g j 0 i ctrl+o v g underscore")
                                             : QStringLiteral("g g j 0 v g underscore"));
        };
        document.text = [&gvim] { return gvim.text(); };
        document.mode = [&gvim] { return gvim.mode(); };
        document.modeAfterEscape = [insert] { return insert ? QStringLiteral("i") : QStringLiteral("n"); };
        std::vector<Road> more;
        if (insert) {
            // Typing in Insert mode with nothing selected: a tap opens the
            // pill and sends nothing to vim; Escape puts the pill away.
            more.push_back({"a tap while typing", [&] {
                                if (!gvim.prepare(QStringLiteral("typing here"), QStringLiteral("g g j A"), false))
                                    return ::testing::AssertionFailure() << "not prepared";
                                const QString before = gvim.text();
                                test::xdotool(QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' '));
                                if (!test::waitUntil([&] { return app.askText().has_value(); }, 8000))
                                    return ::testing::AssertionFailure() << "no pill";
                                test::spin(1000);
                                test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                                waitForDisplaysToGo();
                                if (gvim.mode() != QLatin1String("i") || gvim.text() != before)
                                    return ::testing::AssertionFailure() << "vim is in mode \"" << gvim.mode().toStdString()
                                                                         << "\" holding \"" << gvim.text().toStdString() << "\"";
                                return ::testing::AssertionSuccess();
                            }});
        }
        roads(document, std::move(more));
    }
}

TEST_F(OwnKeysEndToEndTest, XeditsDocumentKeepsItsLines)
{
    if (!test::DesktopApplication::available(QStringLiteral("xedit")))
        GTEST_SKIP() << "xedit is not installed";
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const QString file = home.filePath(QStringLiteral("notes.txt"));
    // Started by hand: an Xt application names no process on its window,
    // which is found by its class.
    std::unique_ptr<QProcess> xedit;
    quint32 xeditWindow = 0;
    auto read = [&file] {
        QFile saved(file);
        return saved.open(QIODevice::ReadOnly) ? QString::fromUtf8(saved.readAll()).trimmed() : QString();
    };

    KeptDocument document;
    document.name = QStringLiteral("xedit");
    document.pasteKey = QStringLiteral("Shift+Insert");
    document.replyOnPrimary = true;
    // The file written anew and opened in a new xedit, the line dragged over.
    document.prepare = [&](const QString &line) {
        if (xedit) {
            xedit->kill();
            xedit->waitForFinished(5000);
            xedit.reset();
        }
        {
            QFile written(file);
            if (!written.open(QIODevice::WriteOnly))
                return false;
            written.write((kFirst + u'\n' + line + u'\n' + kLast + u'\n').toUtf8());
        }
        xedit = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(editorHome());
        xedit->setProcessEnvironment(environment);
        xedit->start(QStringLiteral("xedit"), {file});
        xeditWindow = 0;
        test::waitUntil(
            [&] {
                const test::ToolRun found = test::runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                                      QStringLiteral("--class"), QStringLiteral("Xedit")});
                xeditWindow = QString::fromUtf8(found.output).split(u'\n', Qt::SkipEmptyParts).value(0).toUInt();
                return xeditWindow != 0;
            },
            20000);
        if (xeditWindow == 0)
            return false;
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(xeditWindow)});
        const auto corner = windowCorner(xeditWindow);
        if (!corner)
            return false;
        test::spin(500);
        // The second line where xedit's layout puts it, or a line above or
        // below (its message area grows with what it has to say).
        for (const int offset : {0, -kLineHeight, kLineHeight, -2 * kLineHeight, 2 * kLineHeight}) {
            const int y = corner->y() + kSecondLineY + offset;
            test::xdotool({QStringLiteral("mousemove"), QString::number(corner->x() + 16), QString::number(y)});
            test::spin(100);
            test::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
            test::spin(100);
            test::xdotool({QStringLiteral("mousemove"), QString::number(corner->x() + 300), QString::number(y)});
            test::spin(100);
            test::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
            if (test::waitUntil([&] { return primaryText() == line; }, 1000))
                return true;
        }
        return false;
    };
    // Saved with its Save button, then read from the file.
    document.text = [&]() -> QString {
        const auto corner = xeditWindow != 0 ? windowCorner(xeditWindow) : std::nullopt;
        if (!corner)
            return QStringLiteral("<xedit is gone>");
        test::xdotool({QStringLiteral("mousemove"), QString::number(corner->x() + kSaveButton.x()),
                       QString::number(corner->y() + kSaveButton.y()), QStringLiteral("click"), QStringLiteral("1")});
        test::spin(600);
        return read();
    };
    document.mode = [] { return QString(); };
    roads(document);
    if (xedit) {
        xedit->kill();
        xedit->waitForFinished(5000);
    }
}
