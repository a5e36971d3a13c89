// The field icon of the real solvane binary, switched on the way a user
// does it (the "fieldIconEnabled" switch and the system setting in the
// user-defaults file): it appears on the focused field of a GTK 3 window,
// widens under the pointer, its ask button opens the pill for that field and
// the typed request's reply lands in the field, and it hides while one of
// Solvane's own windows is in front.

#include "Foundation/UserDefaults.h"
#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Preferences/Preferences.h"
#include "Preferences/SystemPreferences.h"
#include "BusFocus.h"
#include "DesktopApplication.h"
#include "OnboardedUserTest.h"
#include "TargetApp.h"
#include "TextBridge/FocusedField.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace solvane;
using Kind = test::TargetApp::Kind;

namespace {

constexpr const char *iconTitle = "Solvane field icon";

class FieldIconEndToEndTest : public test::OnboardedUserTest
{
protected:
    FieldIconEndToEndTest()
        : OnboardedUserTest(QStringLiteral("fieldicon"))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::TargetApp::available(Kind::gtk)) << "GTK 3 fixture not built";
        OnboardedUserTest::SetUp();
        if (HasFatalFailure())
            return;
        // The switch and the setting, kept only for this test: the other
        // end-to-end tests of the session run without the icon.
        QDir().mkpath(QFileInfo(defaultsPath()).path());
        QFile file(defaultsPath());
        if (file.open(QIODevice::ReadOnly))
            savedDefaults = file.readAll();
        SettingsUserDefaults defaults(defaultsPath());
        defaults.setBool(QStringLiteral("fieldIconEnabled"), true);
        SystemPreferences system;
        system.showFieldIcon = true;
        defaults.setData(Preferences::systemKey, QJsonDocument(system.toJson()).toJson(QJsonDocument::Compact));
        defaults.sync();
    }

    void TearDown() override
    {
        OnboardedUserTest::TearDown();
        QFile file(defaultsPath());
        if (savedDefaults) {
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(*savedDefaults);
        } else {
            file.remove();
        }
    }

    static QString defaultsPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
               + QStringLiteral("/solvane/io.solvane.app.json");
    }

    // Whether the icon's pill (9 inside its window `frame`) lies beside
    // `field`, within the gap it keeps, and over none of it nor `caret`.
    static ::testing::AssertionResult besideTheField(const QRect &frame, const QRect &field, const QRect &caret)
    {
        const QRect pill = frame.adjusted(9, 9, -9, -9);
        const auto where = [&] {
            return ::testing::AssertionFailure() << "pill at " << pill.x() << "," << pill.y() << ", field at " << field.x()
                                                 << "," << field.y() << " " << field.width() << "x" << field.height()
                                                 << ", caret at " << caret.x() << "," << caret.y();
        };
        if (pill.intersects(field) || pill.intersects(caret))
            return where() << ": over the field";
        if (!pill.adjusted(-5, -5, 5, 5).intersects(field))
            return where() << ": not beside the field";
        return ::testing::AssertionSuccess();
    }

    std::optional<QRect> iconFrame()
    {
        const QList<quint32> windows = test::visibleWindowsNamed(QString::fromLatin1(iconTitle), app.pid());
        if (windows.isEmpty())
            return std::nullopt;
        return test::windowGeometry(windows.first());
    }

    std::optional<QByteArray> savedDefaults;
};

} // namespace

TEST_F(FieldIconEndToEndTest, TheIconOnAGtkFieldAsksForThatField)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());

    // The focused field of a GTK 3 window: the icon sits beside its top-left
    // corner, over none of the field.
    test::TargetApp editor(Kind::gtk, {QStringLiteral("--title"), QStringLiteral("Editor"), QStringLiteral("--focus"),
                                       QStringLiteral("single")});
    ASSERT_TRUE(editor.isRunning());
    std::optional<QRect> frame;
    ASSERT_TRUE(test::waitUntil([&] { return (frame = iconFrame()).has_value(); }, 10000)) << "no field icon";
    auto accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(test::waitUntil([&] { return accessibility->isTrusted(); }, 5000));
    // Where the field is: once the bus shows the editor's focus, one probe.
    test::BusFocus bus;
    ASSERT_TRUE(test::waitUntil([&] { return bus.of(editor.pid()).has_value(); }, 20000))
        << "the editor shows no focused element on the bus";
    const auto field = QCoro::waitFor(FocusedField::probe(accessibility, Clock::system(), editor.pid()));
    ASSERT_TRUE(field && field->extent) << "the field was not read";
    EXPECT_TRUE(besideTheField(*frame, *field->extent, field->anchor));
    EXPECT_EQ(frame->size(), QSize(48, 48));

    // Hovering widens it away from the field, still under the pointer.
    const QRect collapsed = *frame;
    const QPoint pointer = collapsed.center();
    ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())}),
              0);
    ASSERT_TRUE(test::waitUntil([&] { return (frame = iconFrame()) && frame->width() == 250; }, 5000))
        << "the icon did not widen";
    EXPECT_EQ(frame->height(), 52);
    EXPECT_TRUE(besideTheField(*frame, *field->extent, field->anchor)) << "widened";
    EXPECT_TRUE(frame->contains(collapsed)) << "the pointer is no longer over the widened icon";
    EXPECT_FALSE(test::waitUntil([&] { return iconFrame() != frame; }, 800))
        << "the widened icon moved or collapsed under the pointer";

    // Its ask button opens the pill for that field; the reply lands there.
    const QPoint ask = frame->topLeft() + QPoint(9 + 34 + 40, 9 + 17);
    ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(ask.x()), QString::number(ask.y()),
                             QStringLiteral("click"), QStringLiteral("1")}),
              0);
    ASSERT_TRUE(test::waitUntil(
        [&] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); }, 5000))
        << "no pill after the ask button";
    EXPECT_FALSE(iconFrame()) << "the icon stays away while the pill is up";
    test::spin(1000); // the user looks at the pill before typing
    ASSERT_EQ(test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                             QStringLiteral("say thanks")}),
              0);
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    const QString reply = QStringLiteral("Here is a reply to your request: Say thanks.");
    ASSERT_TRUE(test::waitUntil([&] { return editor.fieldText(QStringLiteral("single")).contains(reply); }, 20000))
        << editor.fieldText(QStringLiteral("single")).toStdString();

    // Back on the field after the pill: the icon returns; with Solvane's own
    // window in front it hides.
    ASSERT_TRUE(test::waitUntil([&] { return iconFrame().has_value(); }, 10000)) << "the icon did not come back";

    // A GTK 4 text editor, whose text view is all of its window but its
    // header bar: the icon stays off the text and the caret.
    if (test::DesktopApplication::available(QStringLiteral("gnome-text-editor"))) {
        QTemporaryDir home;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
        test::DesktopApplication writer(QStringLiteral("gnome-text-editor"), {QStringLiteral("--standalone")}, environment);
        ASSERT_TRUE(writer.isRunning());
        ASSERT_EQ(test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(writer.window())}), 0);
        ASSERT_EQ(test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                 QStringLiteral("Hello there, the first line.")}),
                  0);
        std::optional<FocusedField> text;
        ASSERT_TRUE(test::waitUntil([&] {
            text = QCoro::waitFor(FocusedField::probe(accessibility, Clock::system(), writer.pid()));
            return text && text->extent;
        }, 20000)) << "the editor's field was not read";
        ASSERT_TRUE(test::waitUntil([&] {
            frame = iconFrame();
            return frame && besideTheField(*frame, *text->extent, text->anchor);
        }, 10000)) << (frame ? besideTheField(*frame, *text->extent, text->anchor).message() : "no field icon");
    }
    QProcess second;
    second.start(QStringLiteral(SOLVANE_APP_PATH), {QStringLiteral("io.solvane.app://billing/success")});
    // Its start alone may take many seconds on a busy machine.
    ASSERT_TRUE(second.waitForFinished(60000));
    ASSERT_TRUE(test::waitUntil([&] { return test::visibleWindowNamed(QStringLiteral("Solvane"), app.pid()); }, 10000))
        << "no settings window";
    EXPECT_TRUE(test::waitUntil([&] { return !iconFrame().has_value(); }, 5000))
        << "the icon stayed over Solvane's own window";
}

namespace {

// Processor seconds the process has used so far.
double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

// Figures for bench/SidePanel/field-icon-figures, only when
// SOLVANE_FIELDICON_BENCH_SECONDS is set: how soon the icon follows a focus
// change, and the processor time used over that many seconds with the icon
// on and nothing changing, then with every surface off.
TEST_F(FieldIconEndToEndTest, Figures)
{
    const int span = qEnvironmentVariableIntValue("SOLVANE_FIELDICON_BENCH_SECONDS");
    if (span <= 0)
        GTEST_SKIP() << "set SOLVANE_FIELDICON_BENCH_SECONDS";
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());

    test::TargetApp editor(Kind::gtk, {QStringLiteral("--title"), QStringLiteral("Editor"), QStringLiteral("--focus"),
                                       QStringLiteral("single")});
    ASSERT_TRUE(editor.isRunning());
    ASSERT_TRUE(test::waitUntil([&] { return iconFrame().has_value(); }, 10000));

    // Focus moves between the two fields; the time until the icon moved.
    QList<qint64> follows;
    QString next = QStringLiteral("multi");
    for (int i = 0; i < 10; ++i) {
        const auto before = iconFrame();
        ASSERT_TRUE(before);
        QElapsedTimer timer;
        timer.start();
        editor.command(QStringLiteral("focus ") + next);
        std::optional<QRect> now;
        ASSERT_TRUE(test::waitUntil([&] { return (now = iconFrame()) && now->topLeft() != before->topLeft(); }, 5000));
        follows << timer.elapsed();
        next = next == QLatin1String("multi") ? QStringLiteral("single") : QStringLiteral("multi");
        test::spin(300);
    }
    std::sort(follows.begin(), follows.end());
    std::printf("field_icon_follow_ms median=%lld max=%lld\n", follows[follows.size() / 2], follows.last());

    // Nothing changing, the icon on.
    double start = processorSeconds(app.pid());
    test::spin(span * 1000);
    const double iconOn = processorSeconds(app.pid()) - start;
    std::printf("field_icon_on_cpu_s=%.2f over %d s (%.2f %% of one core)\n", iconOn, span, 100.0 * iconOn / span);

    // Every surface off: the switch removed, the application started again
    // (signed in from the keyring).
    app.terminate();
    {
        SettingsUserDefaults defaults(defaultsPath());
        defaults.remove(QStringLiteral("fieldIconEnabled"));
        defaults.sync();
    }
    ASSERT_TRUE(app.launch());
    test::spin(10000);
    start = processorSeconds(app.pid());
    test::spin(span * 1000);
    const double allOff = processorSeconds(app.pid()) - start;
    std::printf("surfaces_off_cpu_s=%.2f over %d s\n", allOff, span);
    std::fflush(stdout);
    EXPECT_FALSE(iconFrame());
}
