// The profile, account and deletion roads of the real solvane binary with
// its tray, against the local backend, with a Qt editor open: a name typed
// in Settings reaches the backend and the user chip; logging out (from the
// user menu, and from the account pane while the backend is down) and
// deleting the account leave no session in the keyring and no trigger that
// still works.

#include "E2eSupport.h"
#include "OnboardedUserTest.h"
#include "TargetApp.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace solvane;
using Kind = test::TargetApp::Kind;

namespace {

class AccountPanesEndToEndTest : public test::OnboardedUserTest
{
protected:
    AccountPanesEndToEndTest()
        : OnboardedUserTest(QStringLiteral("panes"))
    {
    }

    void SetUp() override
    {
        OnboardedUserTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(test::TargetApp::available(Kind::qt));
    }

    bool signInWindowShows(int timeoutMs = 10000)
    {
        return test::waitUntil(
            [&] { return test::visibleWindowNamed(QString::fromLatin1(test::RunningApplication::signInTitle), app.pid()); },
            timeoutMs);
    }

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }

    // A double tap over the editor's selection changes nothing there.
    void expectNoRewrite(test::TargetApp &editor, bool countRequests)
    {
        const int requests = countRequests ? requestsSoFar() : 0;
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor.window())});
        editor.select(QStringLiteral("multi"), 0, int(editorText.size()));
        test::spin(300);
        ASSERT_EQ(test::xdotool(test::doubleTapOfControl()), 0);
        test::spin(3000);
        EXPECT_EQ(test::editorText(editor), editorText);
        if (countRequests) {
            EXPECT_EQ(requestsSoFar(), requests);
        }
    }

    // The profile's name as the backend holds it, read with a session of
    // the test's own.
    QString storedName(const QString &token)
    {
        const auto reply = app.backend->send("GET", QStringLiteral("/rest/v1/profiles?select=name"), {}, token);
        const QJsonArray rows = QJsonDocument::fromJson(reply.body).array();
        return rows.isEmpty() ? QString() : rows.first().toObject().value(QStringLiteral("name")).toString();
    }

    const QString editorText = QStringLiteral("keep  this text as it is");
};

} // namespace

TEST_F(AccountPanesEndToEndTest, NameLogOutTwiceAndDeletion)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    ASSERT_TRUE(test::storedSessionExists());
    test::TargetApp editor(Kind::qt, test::editorArguments(QStringLiteral("Editor"), editorText, 0, int(editorText.size())));
    ASSERT_TRUE(editor.isRunning());

    // 1. A name typed in the profile pane: stored, and on the chip.
    ASSERT_TRUE(app.openSettings());
    ASSERT_TRUE(app.shows(QStringLiteral("Name"), QStringLiteral("text"), 10000));
    test::spin(500); // the fields take typing once the profile has loaded
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Name"), QStringLiteral("text")));
    test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    ASSERT_TRUE(app.type(QStringLiteral("Grace Hopper")));
    const auto reader = app.backend->signIn(email, password());
    ASSERT_TRUE(reader);
    ASSERT_FALSE(reader->id.isEmpty());
    // Whether the application's settings file holds anything under the id.
    const QString settingsPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                 + QStringLiteral("/solvane/io.solvane.app.json");
    const auto settingsHoldID = [&] {
        QFile file(settingsPath);
        // The application files ids in capitals, the backend gives them in small letters.
        return file.open(QIODevice::ReadOnly) && file.readAll().toLower().contains(reader->id.toLower().toUtf8());
    };
    EXPECT_TRUE(test::waitUntil([&] { return storedName(reader->accessToken) == QLatin1String("Grace Hopper"); }, 10000))
        << storedName(reader->accessToken).toStdString();
    ASSERT_TRUE(app.shows(QStringLiteral("Grace Hopper"), QStringLiteral("push button")));
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Close settings")));

    // 2. Log out from the user menu.
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Grace Hopper"), QStringLiteral("push button")));
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Log out"), QStringLiteral("push button")));
    ASSERT_TRUE(signInWindowShows());
    EXPECT_FALSE(test::storedSessionExists());
    expectNoRewrite(editor, true);

    // 3. Signed in again, the backend gone, "Log out" in the account pane:
    // signed out here all the same, and told what the backend missed.
    ASSERT_TRUE(app.signIn(email, password()));
    ASSERT_TRUE(test::storedSessionExists());
    ASSERT_TRUE(app.openSettings());
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Account")));
    ASSERT_TRUE(app.shows(QStringLiteral("Change password"), QStringLiteral("push button")));
    EXPECT_TRUE(app.shows(email, QStringLiteral("label"))) << "the address cannot be read out";
    app.backend->stop();
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Log out"), QStringLiteral("push button")));
    ASSERT_TRUE(signInWindowShows(40000));
    EXPECT_FALSE(test::storedSessionExists());
    EXPECT_TRUE(app.shows(QStringLiteral("Signed out on this computer. Solvane couldn't sign you out on your other devices."),
                      {}, 5000));
    ASSERT_TRUE(app.backend->restart());
    expectNoRewrite(editor, true);

    // 4. Signed in again, the account deleted: the word, and the current
    // password as the proof of who asks.
    ASSERT_TRUE(app.signIn(email, password()));
    EXPECT_TRUE(settingsHoldID()) << "onboarding is kept per user";
    ASSERT_TRUE(app.openSettings());
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Account")));
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Delete"), QStringLiteral("push button")));
    ASSERT_TRUE(app.clickAndType(QStringLiteral("Confirmation"), QStringLiteral("delete")));
    ASSERT_TRUE(app.clickAndType(QStringLiteral("Current password"), password()));
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Delete account"), QStringLiteral("push button")));
    ASSERT_TRUE(signInWindowShows(20000));
    EXPECT_FALSE(test::storedSessionExists());
    EXPECT_FALSE(app.backend->signIn(email, password()));
    // Nothing this computer kept under the user's id stays (the onboarding
    // keys held it until now).
    EXPECT_TRUE(test::waitUntil([&] { return !settingsHoldID(); }, 10000));
}
