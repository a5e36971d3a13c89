// The whole product the way a new user meets it: the real solvane binary
// against the local backend (failure forms on), a new account, quick
// rewrites in Qt, GTK 3 and GTK 4 editors, personal data and the weekly
// limit, quitting from the tray menu and coming back signed in.

#include "RunningApplication.h"
#include "TargetApp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace solvane;
using Kind = test::TargetApp::Kind;

namespace {


class ProductEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A microphone the test can speak into.
        ASSERT_EQ(test::runTool(microphoneScript(), {QStringLiteral("add")}).exitCode, 0);
        microphoneAdded = true;
        ASSERT_TRUE(app.startBackend());
        ASSERT_TRUE(app.ui.isConnected());
        for (Kind kind : {Kind::qt, Kind::gtk, Kind::gtk4})
            ASSERT_TRUE(test::TargetApp::available(kind)) << test::kindName(kind) << " fixture not built";
    }

    void TearDown() override
    {
        app.terminate();
        if (microphoneAdded)
            test::runTool(microphoneScript(), {QStringLiteral("remove")});
    }

    static QString microphoneScript() { return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone"); }

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }

    QString lastIntent() const
    {
        const QJsonArray sent = app.backend->aiProxyRequests(email);
        return sent.isEmpty() ? QString()
                              : sent.last().toObject().value(QStringLiteral("body")).toObject().value(QStringLiteral("intent")).toString();
    }

    // An editor of `kind` with all of `text` selected in its multi-line field.
    std::unique_ptr<test::TargetApp> openEditor(Kind kind, const QString &text)
    {
        auto editor = std::make_unique<test::TargetApp>(
            kind, test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
        // The application reads the field through the editor's accessibility tree, published a moment after it maps.
        test::spin(700);
        return editor;
    }

    // A double tap over `before` in an editor of `kind` turns it into
    // `after`; the user's clipboard is theirs again afterwards.
    void expectQuickRewrite(Kind kind, const QString &before, const QString &after)
    {
        SCOPED_TRACE(test::kindName(kind));
        const QString clipboard = QStringLiteral("copied in %1 before the rewrite").arg(QString::fromStdString(test::kindName(kind)));
        ASSERT_TRUE(test::setClipboard(clipboard));
        auto editor = openEditor(kind, before);
        ASSERT_TRUE(editor->isRunning());
        const int requests = requestsSoFar();
        ASSERT_EQ(test::xdotool(test::doubleTapOfControl()), 0);
        ASSERT_TRUE(test::waitUntil([&] { return test::editorText(*editor) == after; }, 20000))
            << test::editorText(*editor).toStdString();
        expectStatusAtEditor(*editor, kind, QStringLiteral("Rewritten · Ctrl+Z to undo"));
        EXPECT_EQ(requestsSoFar(), requests + 1);
        EXPECT_TRUE(test::waitUntil([&] { return test::clipboardText() == clipboard; }, 5000))
            << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString();
    }

    bool microphoneAdded = false;
    // The status display shows `element` (an accessible name) at the
    // editor's window, where the user was working. GTK 4 gives its widgets'
    // positions relative to their window, so there the display's place is
    // not checked.
    void expectStatusAtEditor(test::TargetApp &editor, Kind kind, const QString &element)
    {
        std::optional<QRect> shown;
        EXPECT_TRUE(test::waitUntil([&] { return (shown = app.ui.find(app.pid(), element)).has_value(); }, 3000))
            << "the status display did not show " << element.toStdString();
        const auto window = test::windowGeometry(editor.window());
        ASSERT_TRUE(window);
        if (shown && kind != Kind::gtk4)
            EXPECT_TRUE(shown->intersects(window->adjusted(0, -80, 0, 0)))
                << element.toStdString() << " at " << shown->x() << "," << shown->y() << ", the editor at " << window->x()
                << "," << window->y() << " " << window->width() << "x" << window->height();
    }

    test::RunningApplication app{QStringLiteral(SOLVANE_APP_PATH)};
    QString email = QStringLiteral("newcomer.%1@example.com").arg(QRandomGenerator::global()->generate());
};

TEST_F(ProductEndToEndTest, ANewUserSignsUpRewritesEverywhereQuitsAndComesBackSignedIn)
{
    // 1. Launch: the tray icon and the sign-in window.
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil([&] { return test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()); },
                                10000));
    ASSERT_TRUE(test::waitUntil([&] { return app.trayIcon().has_value(); }, 5000)) << "no tray icon";

    // Sign up, confirmed with the code from the local backend's mailbox.
    ASSERT_TRUE(app.signUp(QStringLiteral("Ada Lovelace"), email, QStringLiteral("correct horse battery")));
    ASSERT_TRUE(app.completeOnboarding(QStringLiteral("Ada Lovelace"), QStringLiteral("VirtualMicrophone"), [] {
        auto *speaker = new QProcess;
        speaker->start(microphoneScript(), {QStringLiteral("say"), QStringLiteral("Testing my microphone, one two three.")});
        return speaker;
    }));

    // 2. A quick rewrite in each toolkit's editor.
    const struct
    {
        Kind kind;
        QString before;
        QString after;
    } rewrites[] = {
        {Kind::qt, QStringLiteral("i think  this plan works"), QStringLiteral("I think this plan works.")},
        {Kind::gtk, QStringLiteral("the meeting moved to friday"), QStringLiteral("The meeting moved to friday.")},
        {Kind::gtk4, QStringLiteral("we  should ship it"), QStringLiteral("We should ship it.")},
    };
    for (const auto &rewrite : rewrites)
        expectQuickRewrite(rewrite.kind, rewrite.before, rewrite.after);

    // 3. Personal data in the selection leaves only as tokens and comes back in the field.
    {
        const QString sentence =
            QStringLiteral("please send the notes to alice.hamilton@example.com and thank Alice Hamilton for them");
        expectQuickRewrite(Kind::gtk, sentence,
                           QStringLiteral("Please send the notes to alice.hamilton@example.com and thank Alice Hamilton "
                                          "for them."));
        const QString sent = lastIntent();
        EXPECT_FALSE(sent.contains(QStringLiteral("alice.hamilton@example.com"))) << sent.toStdString();
        EXPECT_FALSE(sent.contains(QStringLiteral("Hamilton"))) << sent.toStdString();
        EXPECT_TRUE(sent.contains(QStringLiteral("[EMAIL_1]"))) << sent.toStdString();
        EXPECT_TRUE(sent.contains(QStringLiteral("[PERSON_1]"))) << sent.toStdString();
    }

    // 4. Over the weekly limit: the limit state at the field, and the field keeps its text.
    {
        const QString text = QStringLiteral("local-fail:429 tidy this up please");
        auto editor = openEditor(Kind::gtk, text);
        ASSERT_TRUE(editor->isRunning());
        const int requests = requestsSoFar();
        ASSERT_EQ(test::xdotool(test::doubleTapOfControl()), 0);
        ASSERT_TRUE(test::waitUntil([&] { return requestsSoFar() > requests; }, 10000)) << "the request never left";
        expectStatusAtEditor(*editor, Kind::gtk, QStringLiteral("You've reached your weekly limit"));
        expectStatusAtEditor(*editor, Kind::gtk, QStringLiteral("Upgrade plan"));
        EXPECT_EQ(test::editorText(*editor), text);
    }

    // 5. Quit from the tray menu.
    std::optional<quint32> tray;
    ASSERT_TRUE(test::waitUntil([&] { return (tray = app.trayIcon()).has_value(); }, 5000)) << "no tray icon";
    const auto trayRect = test::windowGeometry(*tray);
    ASSERT_TRUE(trayRect);
    ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(trayRect->center().x()),
                             QString::number(trayRect->center().y()), QStringLiteral("click"), QStringLiteral("1")}),
              0);
    // The menu takes the keyboard when it opens: up from the top wraps to its last item, "Quit Solvane".
    ASSERT_TRUE(test::waitUntil([&] { return test::visibleWindowsNamed(QString(), app.pid()).size() >= 2; },
                                5000))
        << "the tray menu did not open";
    test::spin(200);
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")}), 0);
    EXPECT_TRUE(app.waitForCleanExit(5000)) << "still running or ended badly after Quit";

    // 6. Launched again: the session comes back from the keychain, so no
    // sign-in window and no onboarding, and a rewrite works at once.
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil([&] { return app.trayIcon().has_value(); }, 10000)) << "no tray icon";
    test::spin(2000);
    EXPECT_FALSE(test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()));
    EXPECT_FALSE(test::visibleWindowNamed(QString::fromLatin1(app.onboardingTitle), app.pid()));
    expectQuickRewrite(Kind::qt, QStringLiteral("see you  tomorrow"), QStringLiteral("See you tomorrow."));
}

} // namespace
