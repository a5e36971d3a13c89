// Dictation recognised on this computer in the real application: the
// user-defaults switch turned on before launch, an ask spoken into the
// virtual microphone; the request reaches the backend's AI proxy, and the
// backend never sees the audio.

#include "Foundation/UserDefaults.h"
#include "RunningApplication.h"
#include "StoredSession.h"
#include "TargetApp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

const QStringList kTap = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');

QString microphoneScript()
{
    return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone");
}

class OnDeviceDictationEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(test::runTool(microphoneScript(), {QStringLiteral("add")}).exitCode, 0);
        microphoneAdded = true;
        test::forgetStoredSession();
        ASSERT_TRUE(app.startBackend());
        ASSERT_TRUE(app.ui.isConnected());
        ASSERT_TRUE(test::TargetApp::available(test::TargetApp::Kind::qt)) << "Qt fixture not built";
    }

    void TearDown() override
    {
        app.terminate();
        SettingsUserDefaults defaults;
        defaults.remove(QStringLiteral("io.solvane.app.audio.onDeviceDictation"));
        defaults.sync();
        if (microphoneAdded)
            test::runTool(microphoneScript(), {QStringLiteral("remove")});
    }

    bool microphoneAdded = false;
    test::RunningApplication app{QStringLiteral(SOLVANE_APP_PATH)};
    QString email = QStringLiteral("speaker.%1@example.com").arg(QRandomGenerator::global()->generate());
};

TEST_F(OnDeviceDictationEndToEndTest, ASpokenAskIsRecognisedHereAndOnlyTheTextLeaves)
{
    {
        SettingsUserDefaults defaults;
        defaults.setBool(QStringLiteral("io.solvane.app.audio.onDeviceDictation"), true);
        defaults.sync();
    }
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(test::waitUntil([&] { return test::visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()); },
                                10000));
    ASSERT_TRUE(app.signUp(QStringLiteral("Grace Hopper"), email, QStringLiteral("correct horse battery")));
    ASSERT_TRUE(app.completeOnboarding(QStringLiteral("Grace Hopper"), QStringLiteral("VirtualMicrophone"), [] {
        auto *speaker = new QProcess;
        speaker->start(microphoneScript(), {QStringLiteral("say"), QStringLiteral("Testing my microphone, one two three.")});
        return speaker;
    }));

    const QString text = QStringLiteral("we  should meet on monday");
    test::TargetApp editor(test::TargetApp::Kind::qt,
                           test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
    ASSERT_TRUE(editor.isRunning());
    test::spin(700);
    const int requests = int(app.backend->aiProxyRequests(email).size());

    ASSERT_EQ(test::xdotool(kTap), 0);
    ASSERT_TRUE(test::waitUntil(
        [&] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); }, 5000))
        << "no pill after a single tap";
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Speak instead")));
    ASSERT_TRUE(test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Send recording")).has_value(); }, 5000))
        << "no recording row";
    ASSERT_EQ(test::runTool(microphoneScript(), {QStringLiteral("say"), QStringLiteral("please call me tomorrow morning")},
                            {}, 30000)
                  .exitCode,
              0);
    // Still recording: the words recognised so far show in the pill.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return app.ui.nameMatching(app.pid(), QRegularExpression(QStringLiteral(".*\\bmorning\\b.*")),
                                       QStringLiteral("label"))
                .has_value();
        },
        10000))
        << "no words in the pill while recording";
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Send recording")));

    ASSERT_TRUE(test::waitUntil([&] { return int(app.backend->aiProxyRequests(email).size()) > requests; }, 30000))
        << "no request reached the backend";
    const QJsonObject body =
        app.backend->aiProxyRequests(email).last().toObject().value(QStringLiteral("body")).toObject();
    EXPECT_EQ(body.value("mode").toString(), "ask_voice");
    EXPECT_TRUE(body.value("intent").toString().contains(QStringLiteral("tomorrow morning")))
        << body.value("intent").toString().toStdString();
    const QString log = app.backend->log();
    EXPECT_FALSE(log.contains(QStringLiteral("/functions/v1/transcribe"))) << "the audio went to the backend";
    EXPECT_TRUE(log.contains(QStringLiteral("/functions/v1/"))) << "the backend log holds no requests to compare";
}

} // namespace
