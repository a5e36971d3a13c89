// Devices, ducking and cloud dictation against the headless session's sound
// server, with a virtual microphone fed by speech and the local backend.

#include "AIClient/FakeAccessTokenProvider.h"
#include "AIClient/TranscriptionClient.h"
#include "AudioInput/AudioDeviceListObserver.h"
#include "AudioInput/AudioLevels.h"
#include "AudioInput/CloudDictationFactory.h"
#include "AudioInput/OutputVolumeDucker.h"
#include "Foundation/MainThread.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "LocalBackend.h"
#include "Preferences/AudioInputPreferences.h"
#include "Platform/Audio/AudioDeviceListWait.h"
#include "Platform/Audio/PulseAudioDevices.h"
#include "Platform/Audio/PulseAudioOutputVolume.h"
#include "Platform/Audio/QtAudioCapture.h"
#include "Platform/Http/QtHttpClient.h"
#include "QtPrinters.h"
#include "RunWhileServing.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace solvane;
using solvane::test::awaitWithin;
using solvane::test::waitUntil;

namespace {

// Names of the virtual microphone the script adds and of the null sink whose volume the ducking
// tests read and set.
const QString micName = QStringLiteral("solvane_virtual_mic");
const QString sinkName = QStringLiteral("solvane_null_sink");

QString script()
{
    return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone");
}

// Runs a command while the event loop keeps turning.
int run(const QString &program, const QStringList &arguments, int timeoutMs = 20000)
{
    return solvane::test::runWhileServing(program, arguments, timeoutMs).exitCode;
}

// Wraps the task in a coroutine that sets done only after the task has finished, then polls for up
// to 10 s while events are served; it returns false on a timeout.
bool runTask(QCoro::Task<void> &&task)
{
    bool done = false;
    auto holder = [](QCoro::Task<void> running, bool *finished) -> QCoro::Task<void> {
        co_await std::move(running);
        *finished = true;
    }(std::move(task), &done);
    return waitUntil([&] { return done; }, 10000);
}

// The server's devices, for the capture to know its default input.
std::shared_ptr<PulseAudioDevices> sharedDevices()
{
    // Held through a heap pointer that is never freed, so the one instance lives to the end of the
    // process and is never destroyed during static teardown.
    static auto *devices = new std::shared_ptr<PulseAudioDevices>(std::make_shared<PulseAudioDevices>());
    return *devices;
}

// The process keeps one capture object for its life.
std::shared_ptr<QtAudioCapture> sharedCapture()
{
    // Built on sharedDevices, so the capture and the tests see the same device list.
    static auto *capture = new std::shared_ptr<QtAudioCapture>(std::make_shared<QtAudioCapture>(sharedDevices()));
    return *capture;
}

// Per-channel volumes of the null sink, or an empty vector when the query gives nothing.
std::vector<quint32> sinkChannels(PulseAudioOutputVolume &output)
{
    const auto state = awaitWithin(output.volume(sinkName));
    return state ? state->channelVolumes : std::vector<quint32>{};
}

// The name of the source each of the server's recording streams reads.
QStringList recordedSources()
{
    // Maps each source index to its name from pactl's tab-separated short listing; each recording
    // stream's second field is then looked up in that map.
    QProcess sources;
    sources.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sources"), QStringLiteral("short")});
    sources.waitForFinished(5000);
    QHash<QString, QString> names;
    for (const QByteArray &line : sources.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // Lines with fewer than two fields, such as the trailing empty one, are skipped.
        if (fields.size() > 1)
            names.insert(QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]));
    }
    QProcess outputs;
    outputs.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs"), QStringLiteral("short")});
    outputs.waitForFinished(5000);
    QStringList recorded;
    for (const QByteArray &line : outputs.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 1)
            recorded << names.value(QString::fromUtf8(fields[1]));
    }
    return recorded;
}

class AudioInputSessionTest : public testing::Test
{
protected:
    // Removes the virtual microphone after every test, whether or not the test added it.
    void TearDown() override { run(script(), {"remove"}); }
};

TEST_F(AudioInputSessionTest, DevicesComeAndGoWithChangeEvents)
{
    auto devices = std::make_shared<PulseAudioDevices>();
    int changes = 0;
    bool offMainThread = false;
    // Counts change notifications and notes whether any of them arrived off the main thread.
    AudioDeviceListObserver observer(devices, [&] {
        ++changes;
        offMainThread = offMainThread || !isMainThread();
    });

    // Reading never waits for the server: the first list comes as a change.
    ASSERT_TRUE(waitUntil([&] { return changes > 0 && !devices->inputDevices().empty(); }))
        << "subscribers hear of the first list";
    const auto before = devices->inputDevices();
    for (const auto &device : before)
        EXPECT_FALSE(device.uid.endsWith(".monitor")) << device.uid.toStdString();
    EXPECT_EQ(devices->deviceID(micName), std::nullopt);

    const int listed = changes;
    ASSERT_EQ(run(script(), {"add"}), 0);
    // Adding the microphone must raise a further change and make the device findable by name.
    ASSERT_TRUE(waitUntil([&] { return changes > listed && devices->deviceID(micName); }));
    const auto withMic = devices->inputDevices();
    auto found = std::find_if(withMic.begin(), withMic.end(), [](const auto &d) { return d.uid == micName; });
    ASSERT_NE(found, withMic.end());
    EXPECT_EQ(found->name, "VirtualMicrophone");
    EXPECT_EQ(withMic.size(), before.size() + 1) << "the feed's monitor is not a microphone";
    // The lookup does not resolve the system-default placeholder to a device ID.
    EXPECT_EQ(devices->deviceID(AudioDeviceEnumerating::systemDefaultUID), std::nullopt);

    const int afterAdding = changes;
    ASSERT_EQ(run(script(), {"remove"}), 0);
    ASSERT_TRUE(waitUntil([&] { return changes > afterAdding && !devices->deviceID(micName); }));
    // After removal the list equals the one taken before the microphone was added.
    EXPECT_EQ(devices->inputDevices(), before);
    EXPECT_FALSE(offMainThread);
}

TEST_F(AudioInputSessionTest, NoChangeEventsAfterTheObserverIsGone)
{
    auto devices = std::make_shared<PulseAudioDevices>();
    int changes = 0;
    {
        AudioDeviceListObserver observer(devices, [&] { ++changes; });
        devices->inputDevices();
    }
    // One that stays: the change reaches every observer there is at once, so
    // once it has it, the one that is gone would have had it too.
    int witnessed = 0;
    AudioDeviceListObserver witness(devices, [&] { ++witnessed; });
    ASSERT_EQ(run(script(), {"add"}), 0);
    ASSERT_TRUE(waitUntil([&] { return witnessed > 0 && devices->deviceID(micName).has_value(); }));
    EXPECT_EQ(changes, 0);
}

TEST_F(AudioInputSessionTest, WithoutASoundServerThereAreNoDevicesAndNothingToLower)
{
    const QByteArray saved = qgetenv("PULSE_SERVER");
    // Points the client at a socket path that does not exist, so no server can be reached.
    qputenv("PULSE_SERVER", "unix:/nonexistent/solvane/native");
    auto devices = std::make_shared<PulseAudioDevices>();
    EXPECT_TRUE(devices->inputDevices().empty());
    EXPECT_EQ(devices->deviceID("solvane_null_source"), std::nullopt);
    auto output = std::make_shared<PulseAudioOutputVolume>();
    EXPECT_EQ(awaitWithin(output->defaultOutput()), std::nullopt);
    // Known to be empty once the server is found missing, which wakes a wait.
    EXPECT_TRUE(awaitWithin(waitForDeviceList(devices, devices, Clock::system(), seconds(5))));
    EXPECT_TRUE(devices->isListKnown());
    EXPECT_TRUE(devices->inputDevices().empty());
    qputenv("PULSE_SERVER", saved);
}

TEST_F(AudioInputSessionTest, AnEmptyListJustAfterStartIsNotKnownYetAndTheWaitEndsWhenItIs)
{
    auto devices = std::make_shared<PulseAudioDevices>();
    // The server's answer takes a moment; until then nothing may be decided.
    if (!devices->isListKnown()) {
        EXPECT_TRUE(devices->inputDevices().empty());
    }
    // A limit far beyond the test's own: only the list's arrival ends it.
    EXPECT_TRUE(awaitWithin(waitForDeviceList(devices, devices, Clock::system(), seconds(600))));
    EXPECT_TRUE(devices->isListKnown());
    EXPECT_FALSE(devices->inputDevices().empty()) << "the session's microphone";
}

TEST_F(AudioInputSessionTest, DuckingLowersTheDefaultSinkAndGivesBackItsExactVolumes)
{
    auto output = std::make_shared<PulseAudioOutputVolume>();
    // Unbalanced, and the left channel above 100 %.
    ASSERT_EQ(run("pactl", {"set-sink-volume", sinkName, "72000", "30000"}), 0);
    const auto original = sinkChannels(*output);
    ASSERT_EQ(original, (std::vector<quint32>{72000, 30000}));

    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto ducker = std::make_shared<OutputVolumeDucker>(output, defaults);
    ASSERT_TRUE(runTask(ducker->duck()));
    const auto lowered = sinkChannels(*output);
    ASSERT_EQ(lowered.size(), 2u);
    // Each channel is cut to 30 % and the balance is kept: 72000 × 0.3 = 21600 and 30000 × 0.3 =
    // 9000, within rounding.
    EXPECT_NEAR(lowered[0], 21600, 2);
    EXPECT_NEAR(lowered[1], 9000, 2);
    // The ducker stores a record in the defaults that names the sink it lowered.
    const auto record = defaults->dictionary(OutputVolumeDucker::recordKey);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("uid").toString(), sinkName);

    ASSERT_TRUE(runTask(ducker->restore()));
    // Restore must give back the exact unbalanced volumes, not a value rounded back from 30 %.
    EXPECT_EQ(sinkChannels(*output), original);
    // Resets the sink to 100 % for the tests that follow.
    ASSERT_EQ(run("pactl", {"set-sink-volume", sinkName, "100%"}), 0);
}

TEST_F(AudioInputSessionTest, DictatesTheVirtualMicrophoneThroughTheBackend)
{
    test::LocalBackend backend;
    ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
    auto user = backend.createConfirmedUser();
    ASSERT_TRUE(user);
    auto tokens = std::make_shared<FakeAccessTokenProvider>();
    // Queues one access token for the confirmed user, to be handed to the transcription client.
    tokens->enqueue(AccessTokenResult(user->accessToken));
    auto client = std::make_shared<TranscriptionClient>(
        std::make_shared<QtHttpClient>(), QUrl(backend.url() + QStringLiteral("/functions/v1/transcribe")),
        backend.publishableKey(), tokens);

    ASSERT_EQ(run(script(), {"add"}), 0);
    // The sink starts at 100 %, so the ducked level can be compared with 30 % of 65536.
    ASSERT_EQ(run("pactl", {"set-sink-volume", sinkName, "100%"}), 0);
    auto devices = std::make_shared<PulseAudioDevices>();
    ASSERT_TRUE(waitUntil([&] { return devices->deviceID(micName).has_value(); }));

    auto output = std::make_shared<PulseAudioOutputVolume>();
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AudioInputPreferences(defaults).setSelectedInputUID(micName);
    CloudDictationServices services;
    services.permissions = std::make_shared<LivePermissionRequester>();
    services.capture = sharedCapture();
    services.devices = devices;
    services.ducker = std::make_shared<OutputVolumeDucker>(output, defaults);
    services.defaults = defaults;
    services.clock = Clock::system();
    auto makeDictator = cloudDictationFactory(cloudTranscription(client), services);
    auto dictator = makeDictator(false);

    // Existing recordings are counted first, so the one made by this start can be told apart.
    const QStringList before = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList({"solvane-dictation-*.wav"});
    const auto started = awaitWithin(dictator->start());
    ASSERT_TRUE(started.ok()) << started.error().error->debugDescription().toStdString();

    // The recording is private while it exists.
    const QStringList recordings =
        QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList({"solvane-dictation-*.wav"});
    ASSERT_EQ(recordings.size(), before.size() + 1);
    const QString recording = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(recordings.last());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(recording).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Other audio goes down to 30 % while the user speaks.
    EXPECT_TRUE(waitUntil([&] {
        const auto channels = sinkChannels(*output);
        // 30 % of 65536 is 19660.8; a channel within 2 of it counts as ducked.
        return !channels.empty() && std::abs(int(channels[0]) - int(65536 * 0.3)) <= 2;
    }));

    ASSERT_EQ(run(script(), {"say", "please call me tomorrow morning"}), 0);
    // The end of the speech reaches the recording a moment after the speaker
    // is done: half a second more recorded (16 kHz, 16 bit) takes it in.
    const qint64 recordedWhenSaid = QFileInfo(recording).size();
    // Half a second at 16000 samples a second and 2 bytes each is 16000 more bytes.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(recording).size() >= recordedWhenSaid + 16000; }, 5000));

    QElapsedTimer sinceStop;
    sinceStop.start();
    dictator->stop();
    std::vector<DictationEvent> events;
    // Collects events until a terminal one, waiting up to 30 s for each.
    while (auto event = awaitWithin(dictator->events().next(), 30000)) {
        events.push_back(*event);
        if (event->isTerminal())
            break;
    }
    const qint64 stopToTranscriptMs = sinceStop.elapsed();
    // The latency is recorded as a test property and, when the variable names a file, appended to
    // that file.
    RecordProperty("stopToTranscriptMs", int(stopToTranscriptMs));
    if (const QString log = qEnvironmentVariable("SOLVANE_DICTATION_LATENCY_LOG"); !log.isEmpty()) {
        QFile file(log);
        if (file.open(QIODevice::Append))
            file.write(QByteArray("stop_to_transcript_ms ") + QByteArray::number(stopToTranscriptMs) + "\n");
    }

    ASSERT_FALSE(events.empty());
    const DictationEvent &last = events.back();
    ASSERT_EQ(last.kind, DictationEvent::Kind::final) << last.debugDescription().toStdString();
    EXPECT_TRUE(last.text.contains("tomorrow morning")) << last.text.toStdString();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const DictationEvent &e) {
        return e.kind == DictationEvent::Kind::level && AudioLevels::isAudible(e.level);
    }));
    EXPECT_TRUE(dictator->events().isFinished());

    // Both channels are back at 100 % once dictation has ended.
    EXPECT_EQ(sinkChannels(*output), (std::vector<quint32>{65536, 65536}));
    // The recording is deleted once the transcript has come back.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(recording); }));
}

} // namespace


// Recording "the default" follows the server's default input when it changes
// during the capture; a device picked by name stays.
TEST_F(AudioInputSessionTest, TheDefaultInputIsFollowedWhileRecording)
{
    // Two null sources are loaded, and the module numbers pactl prints are kept so the guard can
    // unload them. The guard then sets the default source back to solvane_null_source.
    const QStringList sources{QStringLiteral("solvane_first_input"), QStringLiteral("solvane_second_input")};
    QStringList modules;
    for (const QString &source : sources) {
        QProcess load;
        load.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                             QStringLiteral("source_name=") + source});
        ASSERT_TRUE(load.waitForFinished(5000));
        modules << QString::fromUtf8(load.readAllStandardOutput()).trimmed();
    }
    const auto unload = qScopeGuard([&] {
        for (const QString &module : modules)
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
        run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("solvane_null_source")});
    });
    ASSERT_EQ(run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), sources[0]}), 0);
    auto capture = sharedCapture();
    // The device lists catch up with the server first.
    ASSERT_TRUE(waitUntil([] { return sharedDevices()->defaultInputUID() == QStringLiteral("solvane_first_input"); }, 5000));
    ASSERT_TRUE(waitUntil(
        [] {
            // At least three inputs whose ids start with solvane_: the two loaded here and at
            // least one other.
            return std::ranges::count_if(QMediaDevices::audioInputs(),
                                         [](const QAudioDevice &d) { return d.id().startsWith("solvane_"); })
                >= 3;
        },
        5000));

    std::atomic<qint64> samples{0};
    // No device is named, so the default input is recorded; the counter is atomic because the
    // polling predicate reads it.
    const auto started = awaitWithin(capture->start(std::nullopt, [&](const qint16 *, qsizetype count) { samples += count; }));
    ASSERT_TRUE(started.ok());
    EXPECT_TRUE(waitUntil([&] { return recordedSources() == QStringList{sources[0]}; }, 5000)) << recordedSources().join(' ').toStdString();

    // Changing the server's default source must move the running recording stream onto it.
    ASSERT_EQ(run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), sources[1]}), 0);
    EXPECT_TRUE(waitUntil([&] { return recordedSources() == QStringList{sources[1]}; }, 5000)) << recordedSources().join(' ').toStdString();
    const qint64 before = samples;
    // At least 1600 more samples must arrive after the move, showing that the stream still
    // delivers.
    EXPECT_TRUE(waitUntil([&] { return samples > before + 1600; }, 5000)) << "no samples after the move";
    ASSERT_TRUE(runTask(capture->stop()));
    // After stop, no recording stream remains on the server.
    EXPECT_TRUE(waitUntil([&] { return recordedSources().isEmpty(); }, 5000));
}
