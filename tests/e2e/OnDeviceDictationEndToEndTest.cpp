// Dictation recognised on this computer in the real application: the
// user-defaults switch turned on before launch, an ask spoken into the
// virtual microphone; the request reaches the backend's AI proxy, and the
// backend never sees the audio.

#include "Foundation/UserDefaults.h"
#include "RunningApplication.h"
#include "StoredSession.h"
#include "TargetApp.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>

using namespace solvane;

namespace {

// Each space-separated word becomes its own xdotool argument: Control_L is pressed and released 50
// ms apart, a single tap that is expected to bring up the pill.
const QStringList kTap = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');

// The path is fixed when the test is compiled from SOLVANE_SOURCE_DIR; the script's add, remove
// and say commands set up, remove and feed the virtual microphone.
QString microphoneScript()
{
    return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone");
}

// A figure of /proc/PID/status ("VmRSS", "RssAnon"), in KiB.
qint64 statusKiB(qint64 pid, const char *field)
{
    // Returns -1 when the status file cannot be opened, for instance once the process has exited.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon is part of the match, so a field whose name only starts with the requested one
        // is not taken; for "VmRSS:\t 123456 kB" the text after the colon trims to "123456 kB" and
        // its first word gives 123456.
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    // A field absent from the file also gives -1.
    return -1;
}

class OnDeviceDictationEndToEndTest : public ::testing::Test
{
protected:
    // The flag is set only once the add succeeded, so a failed assertion here leaves TearDown
    // nothing to remove; the stored session is forgotten before any launch so the application
    // starts at sign-in.
    void SetUp() override
    {
        ASSERT_EQ(test::runTool(microphoneScript(), {QStringLiteral("add")}).exitCode, 0);
        microphoneAdded = true;
        test::forgetStoredSession();
        ASSERT_TRUE(app.startBackend());
        ASSERT_TRUE(app.ui.isConnected());
        ASSERT_TRUE(test::TargetApp::available(test::TargetApp::Kind::qt)) << "Qt fixture not built";
    }

    // The application is stopped before the setting is removed, so the removal is not overwritten
    // by a running instance; the sync pushes it to storage so the next test starts without
    // on-device dictation.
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
        // Written and synced in its own scope before launch, because the application reads the
        // switch when it starts.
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

    // The whole text is selected, from 0 to its length, so the ask applies to all of it.
    const QString text = QStringLiteral("we  should meet on monday");
    test::TargetApp editor(test::TargetApp::Kind::qt,
                           test::editorArguments(QStringLiteral("Editor"), text, 0, int(text.size())));
    ASSERT_TRUE(editor.isRunning());
    test::spin(700);
    // The count is taken now, so the later wait looks for a new request and not for any earlier
    // one, such as those made during onboarding.
    const int requests = int(app.backend->aiProxyRequests(email).size());

    ASSERT_EQ(test::xdotool(kTap), 0);
    ASSERT_TRUE(test::waitUntil(
        [&] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); }, 5000))
        << "no pill after a single tap";
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Speak instead")));
    ASSERT_TRUE(test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Send recording")).has_value(); }, 5000))
        << "no recording row";
    // Runs synchronously for up to 30 s: the phrase has been played in full into the microphone
    // before the pill is checked.
    ASSERT_EQ(test::runTool(microphoneScript(), {QStringLiteral("say"), QStringLiteral("please call me tomorrow morning")},
                            {}, 30000)
                  .exitCode,
              0);
    // Still recording: the words recognised so far show in the pill.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Word boundaries keep the match on the whole word "morning" anywhere in a label's
            // name, while the pill is still recording.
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
    // The newest proxy request is taken as the one this ask produced.
    EXPECT_EQ(body.value("mode").toString(), "ask_voice");
    EXPECT_TRUE(body.value("intent").toString().contains(QStringLiteral("tomorrow morning")))
        << body.value("intent").toString().toStdString();
    const QString log = app.backend->log();
    // A transcription call in the backend log would mean the audio was sent there rather than
    // recognised locally.
    EXPECT_FALSE(log.contains(QStringLiteral("/functions/v1/transcribe"))) << "the audio went to the backend";
    // Confirms the log records function calls at all, so the missing transcribe path above is a
    // real result and not an empty log.
    EXPECT_TRUE(log.contains(QStringLiteral("/functions/v1/"))) << "the backend log holds no requests to compare";
}

// The memory figures of bench/AudioInput/on-device-dictation-memory, only
// when SOLVANE_E2E_MEMORY_FIGURES is set: resident memory of the onboarded
// application idle, right after one on-device dictation that was discarded,
// and 70 s later (the model is freed a minute after the last dictation). The
// script holds them to their targets.
TEST_F(OnDeviceDictationEndToEndTest, MemoryFigures)
{
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so only a
    // positive value runs the figures.
    if (qEnvironmentVariableIntValue("SOLVANE_E2E_MEMORY_FIGURES") <= 0)
        GTEST_SKIP() << "set SOLVANE_E2E_MEMORY_FIGURES=1";
    // Kibibytes to megabytes with one decimal: 10240 KiB prints as "10.0".
    const auto mb = [](qint64 kib) { return QString::number(double(kib) / 1024, 'f', 1).toStdString(); };
    // Prints both the resident and anonymous figures but returns only VmRSS, read once more, for
    // the differences reported at the end.
    const auto figure = [&](const char *when) {
        std::cout << "[memory] " << when << ": resident " << mb(statusKiB(app.pid(), "VmRSS")) << " MB, anonymous "
                  << mb(statusKiB(app.pid(), "RssAnon")) << " MB" << std::endl;
        return statusKiB(app.pid(), "VmRSS");
    };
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
    test::TargetApp editor(test::TargetApp::Kind::qt, test::editorArguments(QStringLiteral("Editor"), QString(), 0, 0));
    ASSERT_TRUE(editor.isRunning());
    // Thirty seconds of idling lets the application settle after onboarding before the baseline is
    // taken.
    test::spin(30000);
    const qint64 before = figure("idle after the tour");

    ASSERT_EQ(test::xdotool(kTap), 0);
    ASSERT_TRUE(test::waitUntil(
        [&] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); }, 5000));
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Speak instead")));
    ASSERT_TRUE(test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Send recording")).has_value(); }, 5000));
    ASSERT_EQ(test::runTool(microphoneScript(), {QStringLiteral("say"), QStringLiteral("please call me tomorrow morning")},
                            {}, 30000)
                  .exitCode,
              0);
    test::spin(2000);
    // The recording is discarded, so nothing is sent and only the model's own memory is measured.
    ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Discard recording")));
    test::spin(2000);
    const qint64 during = figure("right after a discarded on-device dictation");
    // Seventy seconds is longer than the minute after which the model is freed, so this figure
    // should no longer include it.
    test::spin(70000);
    const qint64 after = figure("70 s after the dictation");
    std::cout << "[memory] taken while the model was loaded: " << mb(during - before) << " MB" << std::endl;
    // The kept figure compares the state after the model's release with the idle baseline, against
    // the 10 MB target the script checks.
    std::cout << "[memory] kept after the dictation: " << mb(after - before) << " MB (target ≤ 10 MB)" << std::endl;
}

} // namespace
