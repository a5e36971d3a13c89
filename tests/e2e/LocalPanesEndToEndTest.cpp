// The panes about this computer in the real solvane binary: an application
// excluded in Privacy & Data is never captured (and is again once removed),
// the taskbar switch gives the settings window a taskbar entry and takes it
// away, and the microphone chosen in System is the one dictation records,
// with the sound left alone when "Lower music while speaking" is off.

#include "RunningApplication.h"
#include "StoredSession.h"
#include "TargetApp.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

using namespace solvane;
using Kind = test::TargetApp::Kind;

namespace {

constexpr const char *windowTitle = "Solvane";
const QStringList kSingleTap = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');

class LocalPanesEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString &name : microphones) {
            ASSERT_EQ(test::runTool(microphoneScript(), {QStringLiteral("add"), name}).exitCode, 0);
            added << name;
        }
        test::forgetStoredSession();
        ASSERT_TRUE(app.startBackend());
        ASSERT_TRUE(app.ui.isConnected());
        ASSERT_TRUE(test::TargetApp::available(Kind::gtk));
        ASSERT_TRUE(gtkEntry.isWritten());
    }

    void TearDown() override
    {
        app.terminate();
        for (const QString &name : added)
            test::runTool(microphoneScript(), {QStringLiteral("remove"), name});
    }

    static QString microphoneScript() { return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone"); }

    // Menus, toasts and panels of ours carry the same title: the settings
    // window is the large one.
    QList<quint32> settingsWindows()
    {
        QList<quint32> large;
        for (quint32 window : test::visibleWindowsNamed(QString::fromLatin1(windowTitle), app.pid())) {
            if (const auto rect = test::windowGeometry(window); rect && rect->width() >= 500 && rect->height() >= 400)
                large << window;
        }
        return large;
    }

    ::testing::AssertionResult openSettings()
    {
        if (auto chosen = app.chooseFromTrayMenu(QStringLiteral("Settings…")); !chosen)
            return chosen;
        if (!test::waitUntil([&] { return !settingsWindows().isEmpty(); }, 10000))
            return ::testing::AssertionFailure() << "no settings window";
        if (!shows(QStringLiteral("Close settings"), QStringLiteral("button")))
            return ::testing::AssertionFailure() << "the settings modal is closed";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult openPane(const QString &title)
    {
        if (settingsWindows().isEmpty()) {
            if (auto opened = openSettings(); !opened)
                return opened;
        }
        if (!app.ui.click(app.pid(), title))
            return ::testing::AssertionFailure() << "no sidebar entry " << title.toStdString();
        test::spin(400);
        return ::testing::AssertionSuccess();
    }

    void closeSettings()
    {
        const QList<quint32> windows = settingsWindows();
        if (windows.isEmpty())
            return;
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(windows.first()),
                       QStringLiteral("key"), QStringLiteral("alt+F4")});
        test::waitUntil([&] { return settingsWindows().isEmpty(); }, 5000);
    }

    bool shows(const QString &name, const QString &role = {}, int timeoutMs = 5000)
    {
        return test::waitUntil([&] { return app.ui.find(app.pid(), name, role).has_value(); }, timeoutMs);
    }

    bool gone(const QString &name, const QString &role = {}, int timeoutMs = 5000)
    {
        return test::waitUntil([&] { return !app.ui.find(app.pid(), name, role).has_value(); }, timeoutMs);
    }

    ::testing::AssertionResult signUpAndOnboard()
    {
        if (auto signedUp = app.signUp(QStringLiteral("Ada Lovelace"), email, QStringLiteral("correct horse battery"));
            !signedUp)
            return signedUp;
        // Both microphones are called "VirtualMicrophone"; both hear the test.
        return app.completeOnboarding(QStringLiteral("Ada Lovelace"), QStringLiteral("VirtualMicrophone"), [this] {
            auto *speaker = new QProcess;
            speaker->start(QStringLiteral("bash"),
                           {QStringLiteral("-c"),
                            QStringLiteral("'%1' say 'Testing my microphone, one two three.' %2 & "
                                           "'%1' say 'Testing my microphone, one two three.' %3 & wait")
                                .arg(microphoneScript(), microphones[0], microphones[1])});
            return speaker;
        });
    }

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }
    QJsonObject lastRequestBody() const
    {
        const QJsonArray sent = app.backend->aiProxyRequests(email);
        return sent.isEmpty() ? QJsonObject() : sent.last().toObject().value(QStringLiteral("body")).toObject();
    }

    bool tapForPill()
    {
        // The user looks at the pill before typing: typing begun as it comes
        // up is typing begun without looking, and its Return sends nothing.
        return test::xdotool(kSingleTap) == 0
               && test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); },
                                  5000)
               && (test::spin(1000), true);
    }

    // A typed ask in a GTK 3 editor; the body the backend received. With
    // `withScreenshot`, Return once the pill shows the screenshot's chip (a
    // request sent before it goes without).
    std::optional<QJsonObject> askInGtkEditor(bool withScreenshot)
    {
        test::TargetApp editor(Kind::gtk, test::editorArguments(QStringLiteral("Editor"), QStringLiteral("some notes"), 0, 10));
        test::spin(700);
        const int before = requestsSoFar();
        if (!tapForPill() || !app.type(QStringLiteral("make it formal")))
            return std::nullopt;
        if (withScreenshot) {
            if (!test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Remove screenshot")).has_value(); },
                                 10000))
                return std::nullopt;
            test::spin(200);
        }
        if (test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}) != 0)
            return std::nullopt;
        if (!test::waitUntil([&] { return requestsSoFar() > before; }, 20000))
            return std::nullopt;
        test::waitUntil([&] { return !app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); },
                        10000);
        return lastRequestBody();
    }

    // The _NET_WM_STATE atoms of `window`.
    static QString windowState(quint32 window)
    {
        return QString::fromUtf8(
            test::runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")})
                .output);
    }

    // The sources the sound server has recording streams of process `pid`
    // taking from, by name.
    static QStringList sourcesRecordedBy(qint64 pid)
    {
        const auto list = [](const char *what) {
            return QJsonDocument::fromJson(
                       test::runTool(QStringLiteral("pactl"), {QStringLiteral("-f"), QStringLiteral("json"),
                                                                QStringLiteral("list"), QString::fromLatin1(what)})
                           .output)
                .array();
        };
        QHash<int, QString> sourceNames;
        for (const QJsonValue &source : list("sources"))
            sourceNames.insert(source[QStringLiteral("index")].toInt(), source[QStringLiteral("name")].toString());
        QStringList recorded;
        for (const QJsonValue &stream : list("source-outputs")) {
            if (stream[QStringLiteral("properties")][QStringLiteral("application.process.id")].toString()
                == QString::number(pid))
                recorded << sourceNames.value(stream[QStringLiteral("source")].toInt(), QStringLiteral("?"));
        }
        return recorded;
    }

    static int sinkVolumePercent()
    {
        const QString out = QString::fromUtf8(
            test::runTool(QStringLiteral("pactl"), {QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")})
                .output);
        const auto match = QRegularExpression(QStringLiteral("(\\d+)%")).match(out);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // The GTK 3 fixture as an installed application.
    test::GtkFixtureEntry gtkEntry;
    test::RunningApplication app{QStringLiteral(SOLVANE_APP_PATH)};
    QString email = QStringLiteral("panes.%1@example.com").arg(QRandomGenerator::global()->generate());
    const QStringList microphones{QStringLiteral("mic_a"), QStringLiteral("mic_b")};
    QStringList added;
};

} // namespace

TEST_F(LocalPanesEndToEndTest, ExclusionsTaskbarAndMicrophone)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()); }, 10000));
    ASSERT_TRUE(signUpAndOnboard());

    // Privacy & Data → "Add app" → the fixture, chosen from the list. Another
    // application's window lies behind the settings: the picker, closing by
    // Escape or by its choice, gives the keyboard back to the settings
    // window, whatever the window manager would choose.
    std::optional<quint32> settings;
    {
        test::TargetApp behind(Kind::gtk, test::editorArguments(QStringLiteral("Behind"), QStringLiteral("text"), 0, 0));
        test::spin(700);
        ASSERT_TRUE(openPane(QStringLiteral("Privacy & Data")));
        settings = settingsWindows().value(0);
        ASSERT_TRUE(settings);
        const auto active = [] {
            return test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).output.trimmed().toUInt();
        };
        EXPECT_TRUE(shows(QStringLiteral("No apps excluded.")));
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Add app"), QStringLiteral("button")));
        ASSERT_TRUE(shows(QStringLiteral("GTK Fixture"), {}, 30000)) << "the fixture is not listed";
        ASSERT_TRUE(test::waitUntil([&] { return active() != *settings; }, 5000)) << "the picker never took the keyboard";
        test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(test::waitUntil([&] { return active() == *settings; }, 5000))
            << "the picker closed by Escape left the keyboard to window " << active();
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Add app"), QStringLiteral("button")));
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("GTK Fixture"), {}, 30000)) << "the fixture is not listed";
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Exclude"), QStringLiteral("button")));
        EXPECT_TRUE(shows(QStringLiteral("GTK Fixture"), QStringLiteral("label"))) << "the list does not show it";
        EXPECT_TRUE(gone(QStringLiteral("No apps excluded.")));
        EXPECT_TRUE(test::waitUntil([&] { return active() == *settings; }, 5000))
            << "the picker closed by its choice left the keyboard to window " << active();
    }
    closeSettings();

    {
        SCOPED_TRACE("excluded");
        const auto body = askInGtkEditor(false);
        ASSERT_TRUE(body) << "the ask did not reach the backend";
        EXPECT_EQ(body->value("screenshot_bytes").toInteger(0), 0) << "a screenshot of an excluded application";
    }

    ASSERT_TRUE(openPane(QStringLiteral("Privacy & Data")));
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Remove GTK Fixture"), QStringLiteral("button")));
    EXPECT_TRUE(shows(QStringLiteral("No apps excluded.")));
    closeSettings();
    {
        SCOPED_TRACE("removed");
        const auto body = askInGtkEditor(true);
        ASSERT_TRUE(body) << "the ask did not reach the backend";
        EXPECT_GT(body->value("screenshot_bytes").toInteger(0), 0) << "no screenshot once the exclusion is gone";
    }

    // System: the taskbar switch gives the window a taskbar entry and takes
    // it away again.
    ASSERT_TRUE(openPane(QStringLiteral("System")));
    const quint32 window = settingsWindows().first();
    EXPECT_TRUE(windowState(window).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Show app in taskbar"), QStringLiteral("check box")));
    EXPECT_TRUE(test::waitUntil([&] { return !windowState(window).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")); },
                                5000))
        << windowState(window).toStdString();
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Show app in taskbar"), QStringLiteral("check box")));
    EXPECT_TRUE(test::waitUntil([&] { return windowState(window).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")); },
                                5000))
        << windowState(window).toStdString();

    // Microphone: the second "VirtualMicrophone" is mic_b; the sound stays
    // as it is while dictating.
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Select a microphone"), QStringLiteral("button")));
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("VirtualMicrophone (2)"))) << "mic_b is not offered";
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Lower music while speaking"), QStringLiteral("check box")));
    closeSettings();
    ASSERT_EQ(test::runTool(QStringLiteral("pactl"), {QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                                                      QStringLiteral("100%")})
                  .exitCode,
              0);
    {
        SCOPED_TRACE("dictation on mic_b");
        test::TargetApp editor(Kind::gtk, test::editorArguments(QStringLiteral("Editor"), QStringLiteral("we  should meet"), 0, 15));
        test::spin(700);
        const int before = requestsSoFar();
        ASSERT_TRUE(tapForPill());
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Speak instead")));
        ASSERT_TRUE(shows(QStringLiteral("Send recording")));
        // What the application records from is mic_b, and only mic_b.
        QStringList recorded;
        ASSERT_TRUE(test::waitUntil([&] { return !(recorded = sourcesRecordedBy(app.pid())).isEmpty(); }, 10000))
            << "no recording stream of the application";
        EXPECT_TRUE(recorded == QStringList{microphones[1]}) << "recorded from " << recorded.join(u',').toStdString();
        // The two microphones hear two requests at once: the words of mic_b's
        // come through, none of mic_a's.
        QProcess speaker;
        speaker.start(microphoneScript(), {QStringLiteral("say"), QStringLiteral("make it more formal please"), microphones[1]});
        QProcess other;
        other.start(microphoneScript(), {QStringLiteral("say"), QStringLiteral("zebras eat bananas"), microphones[0]});
        int lowest = 100;
        test::waitUntil([&] {
            lowest = std::min(lowest, sinkVolumePercent());
            return speaker.state() == QProcess::NotRunning && other.state() == QProcess::NotRunning;
        }, 30000);
        EXPECT_EQ(lowest, 100) << "the sound was lowered with the switch off";
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Send recording")));
        ASSERT_TRUE(test::waitUntil([&] { return requestsSoFar() > before; }, 30000)) << "no request";
        const QJsonObject body = lastRequestBody();
        EXPECT_EQ(body.value("mode").toString(), "ask_voice");
        // Which of mic_b's words is the recogniser's matter: on a busy machine
        // the virtual microphone's own chain (a null sink fed by a player)
        // puts short gaps into the phrase, and a word or two comes out wrong.
        const QString intent = body.value("intent").toString().toLower();
        const QStringList heard = intent.split(u' ', Qt::SkipEmptyParts);
        const QStringList phrase{"more", "formal", "please"};
        const QStringList otherPhrase{"zebra", "zebras", "banana", "bananas"};
        const auto has = [&](const QStringList &words) {
            return std::any_of(heard.begin(), heard.end(), [&](const QString &w) { return words.contains(w); });
        };
        EXPECT_TRUE(has(phrase)) << "none of mic_b's words: \"" << intent.toStdString() << "\"";
        EXPECT_FALSE(has(otherPhrase))
            << "mic_b was not the one recorded: \"" << intent.toStdString() << "\"";
    }
}
