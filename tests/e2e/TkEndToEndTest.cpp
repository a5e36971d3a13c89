// Tk text widgets through the real solvane binary: a window that names no
// process and an application absent from the accessibility bus, whose X11
// paste inserts at the cursor beside the selection (Tk's own binding), or
// replaces it (IDLE's editor, and IDLE itself where it is installed). A
// quick rewrite and an ask of the middle line, selected with the keyboard,
// leave the reply in its place and nothing of the line beside it, say so,
// and give the user's clipboard back; the ask's request carries a
// screenshot of the Tk window.

#include "RunningApplication.h"
#include "SelectedLineRoads.h"
#include "TkTextApp.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>


using namespace solvane;

namespace {

struct Flavour
{
    const char *name;
    QStringList options; // of the fixture; none for IDLE
    bool idle = false;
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

class TkEndToEndTest : public test::SelectedLineRoadsTest, public ::testing::WithParamInterface<Flavour>
{
protected:
    TkEndToEndTest() : SelectedLineRoadsTest(QStringLiteral("tk")) {}

    void SetUp() override
    {
        if (!test::TkTextApp::available())
            GTEST_SKIP() << "wish is not installed";
        OnboardedUserTest::SetUp();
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
        roads(test::LineDocument{QStringLiteral("Tk idle"), idle.window(), [&] { return idle.text(); }, false});
        return;
    }
    test::TkTextApp tk(QStringLiteral("Tk %1").arg(QString::fromLatin1(GetParam().name)), QString(), GetParam().options);
    ASSERT_TRUE(tk.isRunning()) << "the Tk window did not come up";
    // Tk selects everything with Control+/.
    roads(test::LineDocument{QStringLiteral("Tk %1").arg(QString::fromLatin1(GetParam().name)), tk.window(),
                             [&] { return tk.text(); }, true, QStringLiteral("ctrl+slash")});
}

INSTANTIATE_TEST_SUITE_P(Widgets, TkEndToEndTest,
                         ::testing::Values(Flavour{"text", {}}, Flavour{"replacing", {QStringLiteral("-replacing")}},
                                           Flavour{"idle", {}, true}),
                         [](const ::testing::TestParamInfo<Flavour> &info) { return std::string(info.param.name); });
