// The settings window of the real solvane binary: opened from the tray
// menu's "Settings…" and "Open Solvane", raised instead of built twice,
// built afresh after a close, and opened on Plan & billing by the checkout
// return link, which does nothing before sign-in.

#include "RunningApplication.h"
#include "StoredSession.h"

#include <QDir>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

constexpr const char *windowTitle = "Solvane";

class SettingsWindowEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(test::runTool(microphoneScript(), {QStringLiteral("add")}).exitCode, 0);
        microphoneAdded = true;
        test::forgetStoredSession();
        ASSERT_TRUE(app.startBackend());
        ASSERT_TRUE(app.ui.isConnected());
    }

    void TearDown() override
    {
        app.terminate();
        if (microphoneAdded)
            test::runTool(microphoneScript(), {QStringLiteral("remove")});
    }

    static QString microphoneScript() { return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone"); }

    QList<quint32> settingsWindows() { return test::visibleWindowsNamed(QString::fromLatin1(windowTitle), app.pid()); }

    // Opens the tray menu with a click on the icon and presses `keys`. Menus
    // are popups, which the accessibility bus does not list: the keyboard
    // chooses. The menu takes it when it opens, with no item active.
    ::testing::AssertionResult chooseFromTray(const QStringList &keys)
    {
        std::optional<quint32> tray;
        if (!test::waitUntil([&] { return (tray = app.trayIcon()).has_value(); }, 5000))
            return ::testing::AssertionFailure() << "no tray icon";
        const auto rect = test::windowGeometry(*tray);
        if (!rect)
            return ::testing::AssertionFailure() << "no tray icon geometry";
        const int before = int(test::visibleWindowsNamed(QString(), app.pid()).size());
        test::xdotool({QStringLiteral("mousemove"), QString::number(rect->center().x()),
                       QString::number(rect->center().y()), QStringLiteral("click"), QStringLiteral("1")});
        if (!test::waitUntil([&] { return test::visibleWindowsNamed(QString(), app.pid()).size() > before; }, 5000))
            return ::testing::AssertionFailure() << "the tray menu did not open";
        test::spin(200);
        QStringList arguments{QStringLiteral("key")};
        arguments << keys;
        if (test::xdotool(arguments) != 0)
            return ::testing::AssertionFailure() << "xdotool key failed";
        return ::testing::AssertionSuccess();
    }
    // Signed in, the menu begins "Open Solvane", "Check for Updates…",
    // "Settings…".
    ::testing::AssertionResult openSettings()
    {
        const QString down = QStringLiteral("Down");
        return chooseFromTray({down, down, down, QStringLiteral("Return")});
    }
    ::testing::AssertionResult openSolvane()
    {
        return chooseFromTray({QStringLiteral("Down"), QStringLiteral("Return")});
    }

    // Runs a second solvane with `link`, which hands it over and ends.
    void forward(const QString &link)
    {
        QProcess second;
        second.start(QStringLiteral(SOLVANE_APP_PATH), {link});
        ASSERT_TRUE(second.waitForFinished(10000));
        EXPECT_EQ(second.exitCode(), 0);
    }

    bool shows(const QString &name, const QString &role = {}, int timeoutMs = 5000)
    {
        return test::waitUntil([&] { return app.ui.find(app.pid(), name, role).has_value(); }, timeoutMs);
    }

    bool gone(const QString &name, const QString &role = {}, int timeoutMs = 5000)
    {
        return test::waitUntil([&] { return !app.ui.find(app.pid(), name, role).has_value(); }, timeoutMs);
    }

    // The window as the user sees it, without a compositor, for people to
    // look at.
    void screenshot(quint32 window, const QString &name)
    {
        const QString dir = QStringLiteral(SOLVANE_SETTINGS_GALLERY_DIR "/x11");
        QDir().mkpath(dir);
        test::runTool(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(window),
                                                 dir + QLatin1Char('/') + name + QStringLiteral(".png")});
    }

    test::RunningApplication app{QStringLiteral(SOLVANE_APP_PATH)};
    QString email = QStringLiteral("settings.%1@example.com").arg(QRandomGenerator::global()->generate());
    bool microphoneAdded = false;
};

} // namespace

TEST_F(SettingsWindowEndToEndTest, TrayLinksAndReopeningDriveOneWindow)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()); }, 10000));

    // Signed out, the checkout return link opens nothing.
    forward(QStringLiteral("io.solvane.app://billing/success"));
    test::spin(1500);
    EXPECT_TRUE(settingsWindows().isEmpty()) << "a billing link opened the window before sign-in";

    ASSERT_TRUE(app.signUp(QStringLiteral("Ada Lovelace"), email, QStringLiteral("correct horse battery")));
    ASSERT_TRUE(app.completeOnboarding(QStringLiteral("Ada Lovelace"), QStringLiteral("VirtualMicrophone"), [] {
        auto *speaker = new QProcess;
        speaker->start(microphoneScript(), {QStringLiteral("say"), QStringLiteral("Testing my microphone, one two three.")});
        return speaker;
    }));
    test::spin(500);
    EXPECT_TRUE(settingsWindows().isEmpty()) << "the link raised before sign-in waited for this user";

    // "Settings…": the window, centred on the screen, on Profile.
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(test::waitUntil([&] { return !settingsWindows().isEmpty(); }, 10000)) << "no settings window";
    const quint32 first = settingsWindows().first();
    const auto frame = test::windowGeometry(first);
    ASSERT_TRUE(frame);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(std::abs(frame->center().x() - screen.center().x()), 40) << "not centred across";
    EXPECT_LE(std::abs(frame->center().y() - screen.center().y()), 60) << "not centred down";
    EXPECT_TRUE(shows(QStringLiteral("Close settings"), QStringLiteral("button"))) << "the settings modal is closed";
    EXPECT_TRUE(shows(QStringLiteral("Profile"), QStringLiteral("label"))) << "not on Profile";
    test::spin(700);
    screenshot(first, QStringLiteral("settings-modal"));

    // A second "Settings…" raises the same window.
    ASSERT_TRUE(openSettings());
    test::spin(800);
    EXPECT_EQ(settingsWindows(), QList<quint32>{first});

    // "Open Solvane": home, on How to use, the modal gone.
    ASSERT_TRUE(openSolvane());
    EXPECT_TRUE(gone(QStringLiteral("Close settings"), QStringLiteral("button"))) << "the settings modal stayed";
    EXPECT_TRUE(shows(QStringLiteral("How to use"), QStringLiteral("label")));
    EXPECT_EQ(settingsWindows(), QList<quint32>{first});
    test::spin(700);
    screenshot(first, QStringLiteral("home"));

    // Closed by the window manager, then opened again: a new window.
    ASSERT_EQ(test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(first),
                             QStringLiteral("key"), QStringLiteral("alt+F4")}),
              0);
    ASSERT_TRUE(test::waitUntil([&] { return settingsWindows().isEmpty(); }, 5000)) << "the window stayed open";
    ASSERT_TRUE(openSolvane());
    ASSERT_TRUE(test::waitUntil([&] { return !settingsWindows().isEmpty(); }, 10000));
    const quint32 second = settingsWindows().first();
    EXPECT_NE(second, first);
    EXPECT_TRUE(shows(QStringLiteral("How to use"), QStringLiteral("label")));

    // The checkout return link while open: Plan & billing with the upgrade
    // modal over it.
    forward(QStringLiteral("io.solvane.app://billing/success"));
    EXPECT_TRUE(shows(QStringLiteral("Close settings"), QStringLiteral("button")));
    EXPECT_TRUE(shows(QStringLiteral("Plan & billing"), QStringLiteral("label")));
    EXPECT_TRUE(shows(QStringLiteral("Upgrade"), QStringLiteral("label"))) << "no upgrade modal";
    EXPECT_EQ(settingsWindows(), QList<quint32>{second});
}
