// A Swing text area (tests/fixtures/SwingTextApp.java) on the accessibility
// bus through Java's accessibility bridge, walked through the real solvane
// binary: a quick rewrite and asks of the middle line leave the reply in
// its place, and the user's clipboard comes back. The area's text is read
// from the file the fixture keeps it in.

#include "DesktopApplication.h"
#include "SelectedLineRoads.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

class SwingEndToEndTest : public test::SelectedLineRoadsTest
{
protected:
    SwingEndToEndTest() : SelectedLineRoadsTest(QStringLiteral("swing")) {}

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty())
            GTEST_SKIP() << "no Java";
        if (!QFile::exists(test::javaAccessibilityBridge))
            GTEST_SKIP() << "Java's accessibility bridge is not installed";
        SelectedLineRoadsTest::SetUp();
    }
};

QString swingAreaText(const QString &file)
{
    QFile shown(file);
    return shown.open(QIODevice::ReadOnly) ? QString::fromUtf8(shown.readAll()) : QString();
}

} // namespace

TEST_F(SwingEndToEndTest, RewriteAndAsksLeaveOnlyTheReplyInPlaceOfTheSelectedLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString classes = dir.filePath(QStringLiteral("classes"));
    ASSERT_TRUE(test::compileSwingFixture(QStringLiteral("SwingTextApp"), classes));
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());

    const QString shown = dir.filePath(QStringLiteral("shown.txt"));
    test::DesktopApplication area(QStringLiteral("java"),
                                  test::swingFixtureArguments(classes, true, QStringLiteral("SwingTextApp"),
                                                              {QStringLiteral("Swing text"), shown}),
                                  QProcessEnvironment(), QStringLiteral("Swing text"), 60000);
    ASSERT_TRUE(area.isRunning()) << "the Swing window did not come up";
    roads(test::LineDocument{QStringLiteral("Swing text area"), area.window(), [&] { return swingAreaText(shown); }});
}
