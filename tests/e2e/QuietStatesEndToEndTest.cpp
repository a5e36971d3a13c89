// The real solvane binary where a new user meets its quiet states: the
// local backend stopped under an ask (what the user reads, and the request
// still there to send again), taps while signed out, and the sign-in
// window and the welcome walked by keyboard alone.

#include "AIClient/BackendReach.h"
#include "E2eSupport.h"
#include "OnboardedUserTest.h"
#include "TargetApp.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>
#include <gtest/gtest.h>

using namespace solvane;
using Kind = test::TargetApp::Kind;

namespace {

const QStringList kSingleTap = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');

void key(const QString &keys)
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")};
    arguments << keys.split(u' ', Qt::SkipEmptyParts);
    test::xdotool(arguments);
}

// SOLVANE_E2E_SHOTS=DIR keeps what the screen showed at each step.
void shot(const QString &name)
{
    const QString dir = qEnvironmentVariable("SOLVANE_E2E_SHOTS");
    if (dir.isEmpty())
        return;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

class QuietStatesEndToEndTest : public test::OnboardedUserTest
{
protected:
    QuietStatesEndToEndTest()
        : OnboardedUserTest(QStringLiteral("quiet"))
    {
    }

    void SetUp() override
    {
        OnboardedUserTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(test::TargetApp::available(Kind::qt));
    }

    std::unique_ptr<test::TargetApp> openEditor(const QString &text)
    {
        auto editor =
            std::make_unique<test::TargetApp>(Kind::qt, test::editorArguments(QStringLiteral("Editor"), text, 0, 0));
        test::spin(700);
        return editor;
    }

    bool tapForPill()
    {
        // The user looks at the pill before typing: typing begun as it comes
        // up is typing begun without looking, and its Return sends nothing.
        return test::xdotool(kSingleTap) == 0 && app.shows(QStringLiteral("Ask"), QStringLiteral("text")) && (test::spin(1000), true);
    }

    QString askText() { return app.askText().value_or(QString()); }

    bool signInWindowShows(int timeoutMs = 10000)
    {
        return test::waitUntil(
            [&] { return test::visibleWindowNamed(QString::fromLatin1(test::RunningApplication::signInTitle), app.pid()); },
            timeoutMs);
    }

    QJsonArray requests() const { return app.backend->aiProxyRequests(email); }
};

} // namespace

// The backend stops under a signed-in user: an ask says that it is not
// running and how to start it, and the request is still there to send
// again; once the backend is back, Return sends it.
TEST_F(QuietStatesEndToEndTest, AnAskWhileTheBackendIsStoppedSaysSoAndIsKeptToSendAgain)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    auto editor = openEditor(QStringLiteral("draft"));
    ASSERT_TRUE(editor->isRunning());
    const QString request = QStringLiteral("write a friendly hello");

    app.backend->stop();
    ASSERT_TRUE(tapForPill()) << "no pill after a tap";
    ASSERT_TRUE(app.type(request));
    ASSERT_TRUE(test::waitUntil([&] { return askText() == request; }, 3000)) << askText().toStdString();
    key(QStringLiteral("Return"));
    const bool told = app.shows(BackendReachText::localBackendStopped(), {}, 15000);
    shot(QStringLiteral("ask-backend-stopped"));
    EXPECT_TRUE(told) << "the user was not told the backend is not running";
    EXPECT_FALSE(app.ui.find(app.pid(), QStringLiteral("Network error. Check your connection.")).has_value());

    // Put away, and a new tap: the pill opens with the request.
    key(QStringLiteral("Escape"));
    test::spin(800);
    test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor->window())});
    test::spin(300);
    ASSERT_TRUE(tapForPill()) << "no pill after the second tap";
    EXPECT_TRUE(test::waitUntil([&] { return askText() == request; }, 3000))
        << "the next pill holds \"" << askText().toStdString() << '"';
    shot(QStringLiteral("ask-kept"));

    // The backend back: Return sends the kept request.
    ASSERT_TRUE(app.backend->restart());
    const qsizetype before = requests().size();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([&] { return requests().size() > before; }, 15000)) << "the kept request was not sent";
    EXPECT_EQ(requests().last().toObject().value("body").toObject().value("intent").toString(), request);
}

// Signed out, with the sign-in window closed: a tap and a double tap say
// that the user must sign in, and bring the sign-in window back.
TEST_F(QuietStatesEndToEndTest, TapsWhileSignedOutAskTheUserToSignIn)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signInWindowShows(15000));
    auto editor = openEditor(QStringLiteral("some text"));
    ASSERT_TRUE(editor->isRunning());
    for (const bool doubleTap : {false, true}) {
        SCOPED_TRACE(doubleTap ? "double tap" : "tap");
        test::activateWindow(QString::fromLatin1(test::RunningApplication::signInTitle), app.pid());
        key(QStringLiteral("alt+F4"));
        ASSERT_TRUE(test::waitUntil(
            [&] { return !test::visibleWindowNamed(QString::fromLatin1(test::RunningApplication::signInTitle), app.pid()); },
            5000));
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor->window())});
        test::spin(300);
        ASSERT_EQ(test::xdotool(doubleTap ? test::doubleTapOfControl() : kSingleTap), 0);
        const bool told = app.shows(QStringLiteral("Sign in to use Solvane."), {}, 5000);
        shot(doubleTap ? QStringLiteral("signed-out-double-tap") : QStringLiteral("signed-out-tap"));
        EXPECT_TRUE(told) << "nothing said why nothing happened";
        EXPECT_TRUE(signInWindowShows(5000)) << "the sign-in window did not come back";
        EXPECT_EQ(test::editorText(*editor), QStringLiteral("some text"));
    }
}

// From the welcome page to the code, by keyboard alone: Tab reaches every
// button and link, Return and Space press them, Return in the last field
// sends the form; a password too short says why "Create account" stays grey.
TEST_F(QuietStatesEndToEndTest, TheSignInWindowIsPassedByKeyboard)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signInWindowShows(15000));
    test::activateWindow(QString::fromLatin1(test::RunningApplication::signInTitle), app.pid());
    test::spin(500);
    shot(QStringLiteral("welcome"));
    // The window opens with the keyboard on its button (the links of the
    // fine print are the stops after it).
    key(QStringLiteral("Return"));
    ASSERT_TRUE(app.shows(QStringLiteral("Sign up"))) << "\"Sign in via browser\" took no key";
    // The sign-in page: the address field has the focus; the link to sign up
    // is the last stop of the chain, just before it.
    test::spin(300);
    key(QStringLiteral("shift+Tab Return"));
    ASSERT_TRUE(app.shows(QStringLiteral("Create account"), {}, 5000)) << "\"Sign up\" took no Return";
    shot(QStringLiteral("sign-up"));
    test::spin(300);
    ASSERT_TRUE(app.type(QStringLiteral("Ada Lovelace")));
    key(QStringLiteral("Tab"));
    ASSERT_TRUE(app.type(email));
    key(QStringLiteral("Tab"));
    ASSERT_TRUE(app.type(QStringLiteral("short")));
    const bool said = app.shows(QStringLiteral("Use at least 8 characters."), {}, 3000);
    shot(QStringLiteral("short-password"));
    EXPECT_TRUE(said) << "a short password left \"Create account\" grey without a word";
    ASSERT_TRUE(app.type(QStringLiteral(" but longer")));
    EXPECT_TRUE(app.gone(QStringLiteral("Use at least 8 characters."), {}, 3000));
    key(QStringLiteral("Return"));
    std::optional<QString> code;
    ASSERT_TRUE(test::waitUntil([&] { return (code = app.latestCode(email)).has_value(); }, 10000))
        << "Return in the password field sent nothing";
    ASSERT_TRUE(app.shows(QStringLiteral("Verify"), {}, 10000));
    test::spin(300);
    ASSERT_TRUE(app.type(*code));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !test::visibleWindowNamed(QString::fromLatin1(test::RunningApplication::signInTitle), app.pid()); },
        15000));
}
