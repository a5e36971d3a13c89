// On-device dictation over the headless session's sound server: the real
// capture hears a virtual microphone fed with speech, and the installed
// model recognises it. No backend runs.

#include "AudioInput/OnDeviceDictationFactory.h"
#include "AudioInput/SpeechDecoder.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Platform/Audio/PulseAudioDevices.h"
#include "Platform/Audio/QtAudioCapture.h"
#include "Platform/Speech/PocketSphinxEngine.h"
#include "Preferences/AudioInputPreferences.h"
#include "QtPrinters.h"
#include "RunWhileServing.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::awaitWithin;
using solvane::test::waitUntil;

namespace {

// The source name the script adds, and the name the preferences select as the input.
const QString micName = QStringLiteral("solvane_virtual_mic");

QString script()
{
    // Script under the source tree that adds, removes and speaks into the virtual microphone.
    return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone");
}

// Runs a command while the event loop keeps turning.
int run(const QString &program, const QStringList &arguments, int timeoutMs = 20000)
{
    return solvane::test::runWhileServing(program, arguments, timeoutMs).exitCode;
}

// Every file and folder directly in the runtime and temporary folders (the
// session's own runtime folder, and a temporary folder private to this test).
QStringList scratchEntries()
{
    // Hidden entries are listed too, and the list is sorted so that two snapshots compare equal
    // whatever order the folders list in.
    QStringList entries;
    for (const QString &folder : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath()}) {
        // An unset runtime variable gives an empty name, which is skipped.
        if (folder.isEmpty())
            continue;
        for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            entries << QDir(folder).filePath(name);
    }
    entries.sort();
    return entries;
}

TEST(OnDeviceDictationTest, TheVirtualMicrophoneIsRecognisedWithPartialsAndNothingIsWritten)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Pointing TMPDIR at a private folder makes any file written to the temporary folder show up
    // in scratchEntries; the guard restores the old value.
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    const auto restoreTemp = qScopeGuard([&] { qputenv("TMPDIR", savedTemp); });
    // If Qt did not pick up the new TMPDIR, the disk checks would watch the wrong folder.
    ASSERT_EQ(QDir::tempPath(), temporary.path());

    ASSERT_EQ(run(script(), {"add"}), 0);
    // The guard removes the microphone however the test ends.
    const auto removeMic = qScopeGuard([] { run(script(), {"remove"}); });
    auto devices = std::make_shared<PulseAudioDevices>();
    // The device list arrives asynchronously, so the test waits until the new source is listed.
    ASSERT_TRUE(waitUntil([&] { return devices->deviceID(micName).has_value(); }));

    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AudioInputPreferences(defaults).setLocaleIdentifier(QStringLiteral("en-US"));
    AudioInputPreferences(defaults).setSelectedInputUID(micName);
    OnDeviceDictationServices services;
    services.permissions = std::make_shared<LivePermissionRequester>(
        devices, [] { return PocketSphinxEngine::isModelInstalled(PocketSphinxEngine::defaultModelDirectory()); });
    services.capture = std::make_shared<QtAudioCapture>(devices);
    services.devices = devices;
    services.deviceChanges = devices;
    services.clock = Clock::system();
    services.decoder = std::make_shared<SpeechDecoder>(std::make_unique<PocketSphinxEngine>(), services.clock);
    services.defaults = defaults;
    auto dictator = onDeviceDictationFactory(services)(false);

    // Snapshot before start, so anything the dictation writes shows up as a difference.
    const QStringList before = scratchEntries();
    const auto started = awaitWithin(dictator->start());
    ASSERT_TRUE(started.ok()) << started.error().error->debugDescription().toStdString();

    ASSERT_EQ(run(script(), {"say", "please call me tomorrow morning"}), 0);
    std::vector<DictationEvent> events;
    auto sawWords = [&] {
        // tryNext drains the events already there without waiting; the predicate then looks for a
        // partial holding a later word of the phrase.
        while (auto event = dictator->events().tryNext())
            events.push_back(*event);
        return std::any_of(events.begin(), events.end(), [](const DictationEvent &e) {
            return e.kind == DictationEvent::Kind::partial && e.text.contains("morning");
        });
    };
    EXPECT_TRUE(waitUntil(sawWords, 20000)) << "partials while the user speaks";
    EXPECT_EQ(scratchEntries(), before) << "no recording on disk while dictating";

    dictator->stop();
    // After stop, next is awaited until it yields nothing, gathering the rest of the stream, whose
    // last event must be the final one.
    while (auto event = awaitWithin(dictator->events().next(), 20000))
        events.push_back(*event);
    ASSERT_FALSE(events.empty());
    const DictationEvent &last = events.back();
    ASSERT_EQ(last.kind, DictationEvent::Kind::final) << last.debugDescription().toStdString();
    EXPECT_TRUE(last.text.contains("tomorrow morning")) << last.text.toStdString();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const DictationEvent &e) { return e.kind == DictationEvent::Kind::partial; }));
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const DictationEvent &e) { return e.kind == DictationEvent::Kind::level && e.level > 0; }));
    EXPECT_EQ(scratchEntries(), before) << "nothing left on disk";

    // The capture object stays alive to the end of the process.
    new std::shared_ptr<AudioCapture>(services.capture);
}

} // namespace
