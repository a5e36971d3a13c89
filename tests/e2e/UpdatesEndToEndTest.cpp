// The real solvane binary checking a feed served on the loopback interface
// (the development build honours the feed, key and first-delay variables):
// the tray's update row, the update window, and the download page handed to a
// recording xdg-open first on the application's PATH.

#include "../Updates/UpdateFeedFixture.h"
#include "LocalHttpServer.h"
#include "RunningApplication.h"
#include "StoredSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

using namespace solvane;

namespace {

constexpr const char *checkTitle = "Check for Updates…";
constexpr const char *availableTitle = "Update available";

// Each test gets a fresh temporary directory holding a recording xdg-open and a loopback server
// that serves the `feed` and `signature` members. Tests that want a feed call publish before
// launched.
class UpdatesEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QTemporaryDir can fail to create its directory, and every later file path is built from
        // it.
        ASSERT_TRUE(tools.isValid());
        test::forgetStoredSession();
        ASSERT_TRUE(app.startBackend());
        ASSERT_TRUE(app.ui.isConnected());
        // A browser stand-in: every URL it is asked to open goes to a file.
        QFile script(tools.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // "$*" joins all of one call's arguments with spaces, so each opening adds one line, and
        // ">>" appends, so repeated openings pile up for opened() to split back apart.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + openedFile().toUtf8() + "'\n");
        script.close();
        // Without the owner's execute bit the PATH lookup would pass this script over.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Prepending the directory puts the recording xdg-open ahead of any system one.
        app.environment.insert(QStringLiteral("PATH"), tools.path() + u':' + qEnvironmentVariable("PATH"));
        // Clearing these three means a feed set in the outer environment never reaches the
        // application. Only publish sets them again, and the no-feed test relies on their absence.
        for (const char *name : {"SOLVANE_UPDATE_FEED_URL", "SOLVANE_UPDATE_PUBLIC_KEY", "SOLVANE_UPDATE_FIRST_CHECK_DELAY"})
            app.environment.remove(QString::fromLatin1(name));
        app.keepErrorOutput = true;
        // The handlers read `feed` and `signature` when a request arrives, not when they are
        // registered, so publish and a later reassignment of `signature` change what is served.
        feeds.server().Get("/feed.json", [this](const httplib::Request &, httplib::Response &response) {
            response.set_content(feed.toStdString(), "application/json");
        });
        feeds.server().Get("/feed.json.sig", [this](const httplib::Request &, httplib::Response &response) {
            response.set_content(signature.toStdString(), "application/octet-stream");
            // The counter is atomic because the server's thread increments it while the test
            // thread polls it. Tests take a fetched signature as the sign that a check reached the
            // server.
            ++signaturesServed;
        });
    }

    void TearDown() override { app.terminate(); }

    QString openedFile() const { return tools.filePath(QStringLiteral("opened")); }

    // Empty when the file does not exist yet, that is, when xdg-open never ran. SkipEmptyParts
    // drops the empty piece after the final newline.
    QStringList opened() const
    {
        QFile file(openedFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The feed the server hands out (signed by the test's key unless
    // `signature` is set afterwards), and the application pointed at it with
    // its first check a second after launch.
    void publish(const QJsonObject &object)
    {
        feed = test::feedBytes(object);
        // The signature covers exactly the bytes the server hands out as the feed.
        signature = signer.sign(feed);
        app.environment.insert(QStringLiteral("SOLVANE_UPDATE_FEED_URL"),
                               QStringLiteral("http://127.0.0.1:%1/feed.json").arg(feeds.port()));
        app.environment.insert(QStringLiteral("SOLVANE_UPDATE_PUBLIC_KEY"), QString::fromLatin1(signer.publicKeyBase64()));
        // The first check runs one second after launch.
        app.environment.insert(QStringLiteral("SOLVANE_UPDATE_FIRST_CHECK_DELAY"), QStringLiteral("1"));
    }

    ::testing::AssertionResult launched()
    {
        if (!app.launch())
            return ::testing::AssertionFailure() << "the application did not start";
        if (!test::waitUntil([&] { return app.trayIcon().has_value(); }, 10000))
            return ::testing::AssertionFailure() << "no tray icon";
        return ::testing::AssertionSuccess();
    }

    // Opens the tray menu and waits for an item named `title`; the menu stays
    // open when it is found and is closed again otherwise.
    bool menuShows(const QString &title, int timeoutMs = 3000)
    {
        const auto tray = app.trayIcon();
        // The geometry is looked up only when a tray icon was found; either one missing yields
        // false.
        const auto rect = tray ? test::windowGeometry(*tray) : std::nullopt;
        if (!rect)
            return false;
        test::xdotool({QStringLiteral("mousemove"), QString::number(rect->center().x()), QString::number(rect->center().y()),
                       QStringLiteral("click"), QStringLiteral("1")});
        const bool shown = test::waitUntil(
            [&] { return app.ui.find(app.pid(), title, QStringLiteral("menu item")).has_value(); }, timeoutMs);
        // Closing on a miss lets a caller polling menuShows, as the first test does for up to ten
        // seconds with three-second tries, click a closed menu each time instead of toggling an
        // open one shut.
        if (!shown)
            closeMenu();
        return shown;
    }

    void closeMenu()
    {
        test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        // The pause gives the menu time to close before the next click or lookup.
        test::spin(200);
    }

    // publish hands this key's public half to the application, so only its signatures pass.
    test::FeedSigner signer;
    test::LocalHttpServer feeds;
    QByteArray feed;
    QByteArray signature;
    std::atomic<int> signaturesServed{0};
    QTemporaryDir tools;
    // Declared last, the application is destroyed before the server and the temporary directory it
    // uses.
    test::RunningApplication app{QStringLiteral(SOLVANE_APP_PATH)};
};

TEST_F(UpdatesEndToEndTest, AGoodFeedMarksTheRowAndItsWindowOpensTheDownloadPage)
{
    QJsonObject object = test::goodFeed();
    object.insert(QStringLiteral("version"), QStringLiteral("99.0.0"));
    object.insert(QStringLiteral("download_page"), QStringLiteral("https://solvane.example/download/99"));
    object.insert(QStringLiteral("notes"), QStringLiteral("Faster rewrites."));
    publish(object);
    ASSERT_TRUE(launched());

    // The scheduled check a second after launch finds the new version.
    ASSERT_TRUE(test::waitUntil([&] { return signaturesServed > 0; }, 15000)) << "the feed was never fetched";
    // Each try opens the menu. On success the menu is left open for the click below.
    ASSERT_TRUE(test::waitUntil([&] { return menuShows(QString::fromUtf8(availableTitle)); }, 10000))
        << "the tray row never read \"" << availableTitle << "\"";
    // Finding an update on schedule only changes the tray row; the window must wait for a click.
    EXPECT_TRUE(test::visibleWindowsNamed(QStringLiteral("Software Update"), app.pid()).isEmpty())
        << "a scheduled find opened a window";

    // A click checks again and shows the window with the version and notes.
    ASSERT_TRUE(app.ui.click(app.pid(), QString::fromUtf8(availableTitle), QStringLiteral("menu item")));
    ASSERT_TRUE(test::waitUntil([&] { return test::visibleWindowNamed(QStringLiteral("Software Update"), app.pid()); },
                                10000))
        << "no update window";
    // The expected text embeds the build's own version from SOLVANE_VERSION.
    EXPECT_TRUE(app.ui.find(app.pid(), QStringLiteral("Solvane 99.0.0 is available — you have %1.").arg(QStringLiteral(SOLVANE_VERSION)))
                    .has_value());
    EXPECT_TRUE(app.ui.find(app.pid(), QStringLiteral("Faster rewrites.")).has_value());

    // Download hands the feed's page to the desktop's opener and closes the window.
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Download"), QStringLiteral("button")));
    EXPECT_TRUE(test::waitUntil([&] { return !opened().isEmpty(); }, 10000)) << "nothing was opened";
    // Exactly one opening, whose only argument is the feed's download page.
    EXPECT_EQ(opened(), QStringList{QStringLiteral("https://solvane.example/download/99")});
    EXPECT_TRUE(test::waitUntil([&] { return !test::visibleWindowNamed(QStringLiteral("Software Update"), app.pid()); },
                                5000));
}

TEST_F(UpdatesEndToEndTest, AFeedWithABadSignatureChangesNothingAndTheRefusalIsLogged)
{
    QJsonObject object = test::goodFeed();
    object.insert(QStringLiteral("version"), QStringLiteral("99.0.0"));
    publish(object);
    // The served signature changes after publish, yet the handler picks it up because it reads the
    // member on each request.
    signature = test::FeedSigner().sign(feed); // another key's signature
    ASSERT_TRUE(launched());

    ASSERT_TRUE(test::waitUntil([&] { return signaturesServed > 0; }, 15000)) << "the feed was never fetched";
    const auto refusalLogged = [&] {
        return app.logText().contains(QStringLiteral("Updates: check failed: feed refused"));
    };
    EXPECT_TRUE(test::waitUntil(refusalLogged, 10000)) << app.logText().toStdString();
    // No trace of the refused feed's version reaches the log.
    EXPECT_FALSE(app.logText().contains(QStringLiteral("99.0.0")));
    // The row still offers a check, the same as with no feed at all.
    ASSERT_TRUE(menuShows(QString::fromUtf8(checkTitle)));
    EXPECT_FALSE(app.ui.find(app.pid(), QString::fromUtf8(availableTitle), QStringLiteral("menu item")).has_value());
    closeMenu();
    // A refused feed never hands anything to xdg-open.
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(UpdatesEndToEndTest, WithoutAFeedTheRowSaysWhereUpdatesComeFrom)
{
    // publish is never called, so the application starts with none of the three update variables.
    ASSERT_TRUE(launched());
    ASSERT_TRUE(menuShows(QString::fromUtf8(checkTitle)));
    ASSERT_TRUE(app.ui.click(app.pid(), QString::fromUtf8(checkTitle), QStringLiteral("menu item")));
    ASSERT_TRUE(test::waitUntil([&] { return test::visibleWindowNamed(QStringLiteral("Software Update"), app.pid()); },
                                10000))
        << "no update window";
    EXPECT_TRUE(app.ui
                    .find(app.pid(), QStringLiteral("This copy of Solvane doesn't check for updates. Updates come from "
                                                    "where you installed it."))
                    .has_value());
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Close"), QStringLiteral("button")));
    EXPECT_TRUE(test::waitUntil([&] { return !test::visibleWindowNamed(QStringLiteral("Software Update"), app.pid()); },
                                5000));
    // With no feed URL the application never contacts the server, so not one signature was served.
    EXPECT_EQ(signaturesServed, 0);
}

} // namespace
