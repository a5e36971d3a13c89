// The whole product the way a new user meets it: the real solvane binary
// against the local backend (failure forms on), a new account, quick
// rewrites in Qt, GTK 3 and GTK 4 editors, asks typed and dictated in the
// pill, personal data and the weekly limit on both roads; then every pane of
// the settings window, a new name on the user chip, the week's words going
// down, an upgrade through the checkout page, an application kept out of
// screenshots, logging out and in again, quitting from the tray menu, and
// coming back signed in to dictate on this computer.

#include "DesktopInput.h"
#include "Foundation/UserDefaults.h"
#include "OnboardedUserTest.h"
#include "TargetApp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <iostream>
#include <sstream>

using namespace solvane;
using Kind = test::TargetApp::Kind;

namespace {

// The user-defaults switch that keeps dictation on this computer.
const QString kOnDeviceDictation = QStringLiteral("io.solvane.app.audio.onDeviceDictation");
const QStringList kSingleTap = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');

class ProductEndToEndTest : public test::OnboardedUserTest
{
protected:
    ProductEndToEndTest()
        : OnboardedUserTest(QStringLiteral("newcomer"))
    {
    }

    void SetUp() override
    {
        OnboardedUserTest::SetUp();
        if (HasFatalFailure())
            return;
        for (Kind kind : {Kind::qt, Kind::gtk, Kind::gtk4})
            ASSERT_TRUE(test::TargetApp::available(kind)) << test::kindName(kind) << " fixture not built";
        ASSERT_TRUE(gtkEntry.isWritten());
        ASSERT_TRUE(browser.isReady());
        browser.installIn(app.environment);
    }

    void TearDown() override
    {
        OnboardedUserTest::TearDown();
        SettingsUserDefaults defaults;
        defaults.remove(kOnDeviceDictation);
        defaults.sync();
    }

    QJsonObject lastRequestBody() const
    {
        const QJsonArray sent = app.backend->aiProxyRequests(email);
        return sent.isEmpty() ? QJsonObject() : sent.last().toObject().value(QStringLiteral("body")).toObject();
    }

    // A single tap brings the pill up with its text field.
    bool tapForPill()
    {
        // The user looks at the pill before typing: typing begun as it comes
        // up is typing begun without looking, and its Return sends nothing.
        return test::xdotool(kSingleTap) == 0
               && test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); },
                                  5000)
               && (test::spin(1000), true);
    }

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }

    QString lastIntent() const { return lastRequestBody().value(QStringLiteral("intent")).toString(); }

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

    // The status display shows `element` (an accessible name) at the
    // editor's window, where the user was working.
    void expectStatusAtEditor(test::TargetApp &editor, Kind kind, const QString &element)
    {
        std::optional<QRect> shown;
        EXPECT_TRUE(test::waitUntil([&] { return (shown = app.ui.find(app.pid(), element)).has_value(); }, 3000))
            << "the status display did not show " << element.toStdString();
        const auto window = test::windowGeometry(editor.window());
        ASSERT_TRUE(window);
        if (shown) {
            EXPECT_TRUE(shown->intersects(window->adjusted(0, -80, 0, 0)))
                << test::kindName(kind) << ": " << element.toStdString() << " at " << shown->x() << "," << shown->y() << ", the editor at " << window->x()
                << "," << window->y() << " " << window->width() << "x" << window->height();
        }
    }

    // For bench/App/run-bench: the real binary timed from outside, in a Qt
    // editor, each step by the clock of the process where it happened (all
    // share the machine's steady clock): the last key release once the X
    // server had it, the request as it arrived at the backend, the field's
    // text as it changed in the editor, the pill's window as this process's
    // own X connection first sees it viewable. Polls only find out that
    // something happened; how often they run does not change the figures.
    // Double tap → request at the backend (and how many double taps were
    // read as such: one read as a single tap opens the pill instead); that
    // arrival → the reply in the field (the local writer answers at once, so
    // this is the last streamed byte → text in the field plus one loopback
    // hop); tap → the pill's window mapped (a tap in a field without a
    // selection opens it at once); and a request typed right after the tap,
    // before the pill shows: it must all be in the pill and none of it in
    // the editor.
    void reportLatencies(int runs)
    {
        const QString before = QStringLiteral("measure  this sentence");
        const QString after = QStringLiteral("Measure this sentence.");
        auto editor = openEditor(Kind::qt, before);
        ASSERT_TRUE(editor->isRunning());
        std::vector<double> toRequest, toField, toPill;
        // The polls sleep between reads so they take no time from the
        // application they watch.
        auto pollUntil = [](const std::function<bool()> &done, int timeoutMs, int everyMs) {
            return test::waitUntil([&] {
                if (done())
                    return true;
                QThread::msleep(everyMs);
                return false;
            }, timeoutMs);
        };
        int readAsSingle = 0;
        for (int i = 0; i < runs; ++i) {
            editor->command(QStringLiteral("set multi ") + before);
            editor->select(QStringLiteral("multi"), 0, int(before.size()));
            test::spin(3000); // the last status display has gone
            const int requests = requestsSoFar();
            const auto released = test::typeKeys(test::doubleTapOfControl());
            ASSERT_TRUE(released) << "no keys typed";
            QJsonArray sent;
            if (!pollUntil([&] { return (sent = app.backend->aiProxyRequests(email)).size() > requests; }, 10000, 5)) {
                // Read as a single tap: the pill came up instead.
                if (app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")))
                    ++readAsSingle;
                test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                continue;
            }
            const auto arrived =
                test::steadyFromNanoseconds(sent.last().toObject().value(QStringLiteral("received_steady_ns")).toInteger());
            toRequest.push_back(test::millisecondsBetween(*released, arrived));
            QJsonObject state;
            if (pollUntil([&] { return (state = editor->dump()).value(QStringLiteral("multi")).toString() == after; }, 10000, 5)) {
                const auto changed =
                    test::steadyFromNanoseconds(state.value(QStringLiteral("multi_changed_ns")).toInteger());
                toField.push_back(test::millisecondsBetween(arrived, changed));
            }
        }
        for (int i = 0; i < runs; ++i) {
            test::spin(3000);
            const QList<quint32> before = test::viewableWindowsOf(app.pid());
            const auto released = test::typeKeys(kSingleTap);
            ASSERT_TRUE(released) << "no keys typed";
            std::optional<test::SteadyTime> shown;
            if (pollUntil([&] {
                    const QList<quint32> now = test::viewableWindowsOf(app.pid());
                    if (std::none_of(now.begin(), now.end(), [&](quint32 window) { return !before.contains(window); }))
                        return false;
                    shown = std::chrono::steady_clock::now();
                    return true;
                }, 5000, 1))
                toPill.push_back(test::millisecondsBetween(*released, *shown));
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        }
        // A request typed at once after the tap, as a user does.
        const QString text = editor->dump().value(QStringLiteral("multi")).toString();
        int typedIntoPill = 0, typedIntoEditor = 0;
        for (int i = 0; i < runs; ++i) {
            test::spin(3000);
            QStringList keys = kSingleTap;
            for (QChar letter : QStringLiteral("shorter"))
                keys << QStringLiteral("sleep") << QStringLiteral("0.04") << QStringLiteral("key") << QString(letter);
            EXPECT_TRUE(test::typeKeys(keys)) << "no keys typed";
            const bool inPill = pollUntil([&] {
                return app.askText() == QStringLiteral("shorter");
            }, 5000, 5);
            typedIntoPill += inPill ? 1 : 0;
            if (editor->dump().value(QStringLiteral("multi")).toString() != text) {
                ++typedIntoEditor;
                editor->command(QStringLiteral("set multi ") + text);
            }
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        }
        auto figures = [](std::vector<double> values) {
            if (values.empty())
                return std::string("no runs");
            std::sort(values.begin(), values.end());
            const size_t p95 = std::min(values.size() - 1, size_t(std::ceil(values.size() * 0.95)) - 1);
            std::ostringstream out;
            out << "median " << values[values.size() / 2] << " ms, 95th percentile " << values[p95] << " ms over "
                << values.size() << " runs";
            return out.str();
        };
        std::cout << "[latency] double tap -> request at the backend: " << figures(toRequest) << "; "
                  << toRequest.size() << " of " << runs << " double taps read as double taps, " << readAsSingle
                  << " as single taps" << std::endl;
        std::cout << "[latency] reply at the backend -> text in the field: " << figures(toField) << std::endl;
        std::cout << "[latency] tap -> pill visible: " << figures(toPill) << std::endl;
        std::cout << "[latency] typed right after the tap: all in the pill " << typedIntoPill << " of " << runs
                  << ", some in the editor " << typedIntoEditor << " of " << runs << std::endl;
    }

    test::GtkFixtureEntry gtkEntry;
    test::RecordingBrowser browser;
};

TEST_F(ProductEndToEndTest, ANewUserSignsUpRewritesEverywhereQuitsAndComesBackSignedIn)
{
    // 1. Launch: the tray icon and the sign-in window.
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil([&] { return test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()); },
                                10000));
    ASSERT_TRUE(test::waitUntil([&] { return app.trayIcon().has_value(); }, 5000)) << "no tray icon";

    // Sign up, confirmed with the code from the local backend's mailbox.
    ASSERT_TRUE(signUpAndOnboard());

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

    // 4. Ask: a single tap, a typed request and Return in a Qt editor; the
    // selection's personal data leaves as tokens.
    {
        SCOPED_TRACE("typed ask");
        ASSERT_TRUE(test::setClipboard(QStringLiteral("copied before the ask")));
        const QString sentence = QStringLiteral("ask alice.hamilton@example.com and Alice Hamilton about it");
        auto editor = openEditor(Kind::qt, sentence);
        ASSERT_TRUE(editor->isRunning());
        const int requests = requestsSoFar();
        ASSERT_TRUE(tapForPill()) << "no pill after a single tap";
        ASSERT_TRUE(app.type(QStringLiteral("make it formal")));
        test::spin(1300); // read the pill: a Return typed on with the keys sends nothing
        ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
        ASSERT_TRUE(test::waitUntil(
            [&] { return test::editorText(*editor) == QStringLiteral("Ask alice.hamilton@example.com and Alice Hamilton about it."); },
            20000))
            << test::editorText(*editor).toStdString();
        EXPECT_EQ(requestsSoFar(), requests + 1);
        const QJsonObject body = lastRequestBody();
        EXPECT_EQ(body.value("mode").toString(), "ask_text");
        EXPECT_EQ(body.value("intent").toString(), "make it formal");
        const QString selection = body.value("selection").toString();
        EXPECT_FALSE(selection.contains(QStringLiteral("alice.hamilton@example.com"))) << selection.toStdString();
        EXPECT_FALSE(selection.contains(QStringLiteral("Hamilton"))) << selection.toStdString();
        EXPECT_TRUE(selection.contains(QStringLiteral("[EMAIL_1]"))) << selection.toStdString();
        EXPECT_TRUE(test::waitUntil([] { return test::clipboardText() == QStringLiteral("copied before the ask"); }, 5000))
            << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString();
    }

    // 5. Ask by voice in a GTK 3 editor: "Speak instead", a phrase into the
    // microphone chosen in the onboarding, Send; the transcript is the request.
    {
        SCOPED_TRACE("dictated ask");
        auto editor = openEditor(Kind::gtk, QStringLiteral("we  should meet on monday"));
        ASSERT_TRUE(editor->isRunning());
        const int requests = requestsSoFar();
        ASSERT_TRUE(tapForPill()) << "no pill after a single tap";
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Speak instead")));
        ASSERT_TRUE(test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Send recording")).has_value(); }, 5000))
            << "no recording row";
        ASSERT_EQ(test::runTool(microphoneScript(), {QStringLiteral("say"), QStringLiteral("make it more formal please")}, {},
                                30000)
                      .exitCode,
                  0);
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Send recording")));
        ASSERT_TRUE(test::waitUntil([&] { return test::editorText(*editor) == QStringLiteral("We should meet on monday."); },
                                    30000))
            << test::editorText(*editor).toStdString();
        EXPECT_EQ(requestsSoFar(), requests + 1);
        const QJsonObject body = lastRequestBody();
        EXPECT_EQ(body.value("mode").toString(), "ask_voice");
        EXPECT_FALSE(body.value("intent").toString().trimmed().isEmpty()) << "the transcript did not become the request";
    }

    // 6. The weekly limit on the ask road: the limit state in the pill, the field untouched.
    {
        SCOPED_TRACE("ask over the limit");
        const QString text = QStringLiteral("some text");
        auto editor = openEditor(Kind::qt, text);
        ASSERT_TRUE(editor->isRunning());
        ASSERT_TRUE(tapForPill()) << "no pill after a single tap";
        ASSERT_TRUE(app.type(QStringLiteral("local-fail:429 tidy")));
        test::spin(1300); // read the pill: a Return typed on with the keys sends nothing
        ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
        expectStatusAtEditor(*editor, Kind::qt, QStringLiteral("You've reached your weekly limit"));
        expectStatusAtEditor(*editor, Kind::qt, QStringLiteral("Upgrade plan"));
        EXPECT_EQ(test::editorText(*editor), text);
        // The keyboard is back in the editor by now: a click in it, away from
        // the pill, puts the pill away, so the quick rewrite's limit below is its own.
        const auto window = test::windowGeometry(editor->window());
        ASSERT_TRUE(window);
        ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(window->center().x()),
                                 QString::number(window->bottom() - 20), QStringLiteral("click"), QStringLiteral("1")}),
                  0);
        EXPECT_TRUE(test::waitUntil([&] { return !app.ui.find(app.pid(), QStringLiteral("Upgrade plan")).has_value(); }, 5000));
    }

    // 7. Over the weekly limit: the limit state at the field, and the field keeps its text.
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

    // 8. Settings… from the tray: every pane of the settings modal shows its
    // own content; the name typed in the profile is on the user chip.
    ASSERT_TRUE(app.openSettings());
    EXPECT_TRUE(app.shows(QStringLiteral("Native language"))) << "Profile shows no profile";
    ASSERT_TRUE(app.shows(QStringLiteral("Name"), QStringLiteral("text")));
    test::spin(500); // the fields take typing once the profile has loaded
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Name"), QStringLiteral("text")));
    test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    ASSERT_TRUE(app.type(QStringLiteral("Grace Hopper")));
    EXPECT_TRUE(app.shows(QStringLiteral("Grace Hopper"), QStringLiteral("push button"), 10000)) << "the chip kept the old name";
    EXPECT_TRUE(app.openPane(QStringLiteral("System"), QStringLiteral("Show app in taskbar")));
    EXPECT_TRUE(app.shows(QStringLiteral("Select a microphone")));
    EXPECT_TRUE(app.openPane(QStringLiteral("Privacy & Data"), QStringLiteral("Excluded apps")));
    EXPECT_TRUE(app.shows(QStringLiteral("No apps excluded.")));
    EXPECT_TRUE(app.openPane(QStringLiteral("Account"), QStringLiteral("Change password")));
    EXPECT_TRUE(app.shows(QStringLiteral("Log out"), QStringLiteral("push button")));

    // 9. Plan & billing: the week's words fall after a rewrite.
    const QRegularExpression wordsLeft(QStringLiteral("(\\d+) of (\\d+) words remaining this week\\."));
    ASSERT_TRUE(app.openPane(QStringLiteral("Plan & billing"), QStringLiteral("Free plan")));
    std::optional<QString> usage;
    ASSERT_TRUE(test::waitUntil([&] { return (usage = app.ui.nameMatching(app.pid(), wordsLeft)).has_value(); }, 10000))
        << "no words left shown";
    const int wordsBefore = wordsLeft.match(*usage).captured(1).toInt();
    expectQuickRewrite(Kind::qt, QStringLiteral("thanks  for the quick reply"), QStringLiteral("Thanks for the quick reply."));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            usage = app.ui.nameMatching(app.pid(), wordsLeft);
            return usage && wordsLeft.match(*usage).captured(1).toInt() < wordsBefore;
        },
        10000))
        << "still " << usage.value_or(QStringLiteral("<none>")).toStdString() << " after the rewrite; " << wordsBefore
        << " before";

    // 10. Upgrade on the local checkout page; the browser's return link
    // brings the window back on Pro.
    {
        SCOPED_TRACE("upgrade");
        const auto page = app.startCheckout(browser);
        ASSERT_TRUE(page) << "no checkout page opened";
        EXPECT_EQ(page->path(), "/_local/checkout");
        EXPECT_EQ(app.backend->submitBillingPage(*page, QStringLiteral("pay")), "io.solvane.app://billing/success");
        ASSERT_TRUE(app.forward(QStringLiteral("io.solvane.app://billing/success")));
        ASSERT_TRUE(app.shows(QStringLiteral("You're on Pro!"), {}, 15000));
        test::activateWindow(QString::fromLatin1(app.settingsTitle), app.pid());
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Done"), QStringLiteral("button")));
        EXPECT_TRUE(app.shows(QStringLiteral("Pro plan"), {}, 10000));
        EXPECT_TRUE(app.shows(QStringLiteral("You're on the Pro plan — enjoy unlimited words.")));
        EXPECT_TRUE(app.shows(QStringLiteral("Unlimited words this week."))) << "Pro words counted down";
    }

    // 11. The GTK 3 fixture excluded under Privacy & Data: the next ask
    // there leaves without a screenshot.
    {
        SCOPED_TRACE("excluded application");
        ASSERT_TRUE(app.openPane(QStringLiteral("Privacy & Data"), QStringLiteral("No apps excluded.")));
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Add app"), QStringLiteral("button")));
        ASSERT_TRUE(app.ui.click(app.pid(), QString::fromLatin1(test::GtkFixtureEntry::name), {}, 30000))
            << "the fixture is not listed";
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Exclude"), QStringLiteral("button")));
        ASSERT_TRUE(app.shows(QString::fromLatin1(test::GtkFixtureEntry::name), QStringLiteral("label")))
            << "the list does not show it";
        const QString text = QStringLiteral("some notes for later");
        auto editor = openEditor(Kind::gtk, text);
        ASSERT_TRUE(editor->isRunning());
        const int requests = requestsSoFar();
        ASSERT_TRUE(tapForPill()) << "no pill after a single tap";
        ASSERT_TRUE(app.type(QStringLiteral("make it formal")));
        test::spin(1300); // read the pill: a Return typed on with the keys sends nothing
        ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
        ASSERT_TRUE(test::waitUntil([&] { return test::editorText(*editor) == QStringLiteral("Some notes for later."); }, 20000))
            << test::editorText(*editor).toStdString();
        EXPECT_EQ(requestsSoFar(), requests + 1);
        const QJsonObject body = lastRequestBody();
        EXPECT_EQ(body.value("mode").toString(), "ask_text");
        EXPECT_EQ(body.value("screenshot_bytes").toInteger(0), 0) << "a screenshot of an excluded application";
    }

    // 12. The modal's own close button, after the picker and the ask in
    // another window; then "Open Solvane" from the tray: home, where How to
    // use (its clip at full size) and Writing style show their content.
    test::activateWindow(QString::fromLatin1(app.settingsTitle), app.pid());
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Close settings"), QStringLiteral("button")));
    EXPECT_TRUE(app.gone(QStringLiteral("Close settings"), QStringLiteral("button"))) << "the settings modal stayed";
    ASSERT_TRUE(app.chooseFromTrayMenu(QStringLiteral("Open Solvane")));
    EXPECT_TRUE(app.openPane(QStringLiteral("Writing style"), QStringLiteral("Emoji use")));
    EXPECT_TRUE(app.openPane(QStringLiteral("How to use"), QStringLiteral("Learn more")));
    {
        SCOPED_TRACE("how to use");
        // The clip (named by its introduction) takes the content's width at
        // its own aspect, 640 × 400, with "Learn more" on it; the screen
        // shows a picture there and a readable capsule.
        const auto clipName = app.ui.nameMatching(
            app.pid(), QRegularExpression(QStringLiteral("^Find the right words with Solvane\\..*")));
        ASSERT_TRUE(clipName) << "no clip";
        const auto clip = app.ui.find(app.pid(), *clipName);
        const auto link = app.ui.find(app.pid(), QStringLiteral("Learn more"));
        ASSERT_TRUE(clip && link);
        EXPECT_GE(clip->width(), 600);
        EXPECT_NEAR(clip->height(), clip->width() * 400 / 640, 2);
        EXPECT_TRUE(clip->contains(*link)) << "Learn more lies outside the clip";
        QScreen *screen = QGuiApplication::primaryScreen();
        ASSERT_TRUE(screen);
        const QImage shown = screen->grabWindow(0, clip->x(), clip->y(), clip->width(), clip->height()).toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < shown.height(); y += 3)
            for (int x = 0; x < shown.width(); x += 3)
                colours.insert(shown.pixel(x, y));
        EXPECT_GT(colours.size(), 16) << "no picture where the clip is";
        EXPECT_GE(test::RunningApplication::shownContrast(link->adjusted(19, 4, -19, -4)), 4.5);
    }

    // 13. Log out from the user menu: the keyring item is gone and a double
    // tap does nothing; then signed in again, with the excluded application
    // back.
    {
        SCOPED_TRACE("log out");
        ASSERT_TRUE(test::storedSessionExists());
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Grace Hopper"), QStringLiteral("push button")));
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Log out"), QStringLiteral("push button")));
        ASSERT_TRUE(test::waitUntil(
            [&] { return test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()); }, 10000))
            << "no sign-in window after logging out";
        EXPECT_FALSE(test::storedSessionExists());
        const QString text = QStringLiteral("keep  this text as it is");
        auto editor = openEditor(Kind::qt, text);
        ASSERT_TRUE(editor->isRunning());
        const int requests = requestsSoFar();
        ASSERT_EQ(test::xdotool(test::doubleTapOfControl()), 0);
        test::spin(3000); // nothing is expected to happen: the wait is the check
        EXPECT_EQ(test::editorText(*editor), text);
        EXPECT_EQ(requestsSoFar(), requests);
        ASSERT_TRUE(app.signIn(email, password()));
        EXPECT_TRUE(test::storedSessionExists());
        // The application excluded before logging out is excluded again.
        EXPECT_TRUE(app.openPane(QStringLiteral("Privacy & Data"), QString::fromLatin1(test::GtkFixtureEntry::name)));
    }

    // 14. Quit from the tray menu, by the item's name.
    ASSERT_TRUE(app.chooseFromTrayMenu(QStringLiteral("Quit Solvane")));
    EXPECT_TRUE(app.waitForCleanExit(5000)) << "still running or ended badly after Quit";

    // 15. Launched again, with dictation set to run on this computer: the
    // session comes back from the keychain, so no sign-in window and no
    // onboarding, and a rewrite works at once.
    {
        SettingsUserDefaults defaults;
        defaults.setBool(kOnDeviceDictation, true);
        defaults.sync();
    }
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil([&] { return app.trayIcon().has_value(); }, 10000)) << "no tray icon";
    test::spin(2000);
    EXPECT_FALSE(test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()));
    EXPECT_FALSE(test::visibleWindowNamed(QString::fromLatin1(app.onboardingTitle), app.pid()));
    expectQuickRewrite(Kind::qt, QStringLiteral("see you  tomorrow"), QStringLiteral("See you tomorrow."));

    // 16. A spoken ask recognised here: the transcript reaches the backend,
    // the audio does not.
    {
        SCOPED_TRACE("dictated on this computer");
        auto editor = openEditor(Kind::qt, QStringLiteral("we  should meet on monday"));
        ASSERT_TRUE(editor->isRunning());
        const int requests = requestsSoFar();
        const qsizetype uploads = app.backend->log().count(QStringLiteral("/functions/v1/transcribe"));
        ASSERT_TRUE(tapForPill()) << "no pill after a single tap";
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Speak instead")));
        ASSERT_TRUE(app.shows(QStringLiteral("Send recording"))) << "no recording row";
        ASSERT_EQ(test::runTool(microphoneScript(), {QStringLiteral("say"), QStringLiteral("please call me tomorrow morning")},
                                {}, 30000)
                      .exitCode,
                  0);
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Send recording")));
        ASSERT_TRUE(test::waitUntil([&] { return requestsSoFar() > requests; }, 30000)) << "no request reached the backend";
        const QJsonObject body = lastRequestBody();
        EXPECT_EQ(body.value("mode").toString(), "ask_voice");
        EXPECT_TRUE(body.value("intent").toString().contains(QStringLiteral("tomorrow morning")))
            << body.value("intent").toString().toStdString();
        EXPECT_EQ(app.backend->log().count(QStringLiteral("/functions/v1/transcribe")), uploads) << "the audio went to the backend";
    }

    // 17. Quit again from the tray.
    ASSERT_TRUE(app.chooseFromTrayMenu(QStringLiteral("Quit Solvane")));
    EXPECT_TRUE(app.waitForCleanExit(5000)) << "still running or ended badly after Quit";
}

// For bench/App/run-bench only (SOLVANE_E2E_LATENCY_RUNS runs of each).
TEST_F(ProductEndToEndTest, TapAndDoubleTapLatencies)
{
    const int runs = qEnvironmentVariableIntValue("SOLVANE_E2E_LATENCY_RUNS");
    if (runs <= 0)
        GTEST_SKIP() << "SOLVANE_E2E_LATENCY_RUNS is not set";
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil([&] { return test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()); },
                                15000));
    ASSERT_TRUE(signUpAndOnboard());
    reportLatencies(runs);
}

} // namespace
