/*
 * Tests CloudDictator, which asks for microphone permission, records, lowers other audio through
 * OutputVolumeDucker while recording, and on stop sends the recorded WAV bytes to a cloud
 * transcription function. It reports level events and one terminal event on its event stream. The
 * fixture wires it either to FakeAudioRecording, whose speech flag, output file, levels and
 * silence the test drives, or to a real WAVRecorder fed by FakeAudioCapture and writing into a
 * temporary directory. ScriptedTranscriber stands in for the upload and can hold it open to
 * observe cancellation.
 */
#include "AudioInput/CloudDictationFactory.h"
#include "AudioInput/CloudDictator.h"
#include "AudioInput/WAVRecorder.h"
#include "Platform/Audio/FakeAudioCapture.h"
#include "AudioInput/PermissionRequesting.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "AudioInput/FakeAudioRecording.h"
#include "Platform/Audio/FakeOutputVolume.h"
#include "AudioInput/FakePermissionRequester.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/TestClock.h"
#include "Foundation/Waker.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <thread>

using namespace solvane;
using solvane::test::awaitWithin;
using solvane::test::waitUntil;

namespace {

// The fake's full-scale volume value; N / 2 is the 0.5 level that volume() reads.
constexpr quint32 N = FakeOutputVolume::norm;

// A transcription function whose answer the test sets; hold() keeps it
// waiting until release() or cancellation.
struct ScriptedTranscriber
{
    // The answer every call returns once any hold ends; by default a plain "hello" with no
    // language.
    CloudTranscriptionResult result = CloudTranscript{"hello", std::nullopt};
    // Each WAV handed to the function, in call order; tests check how many arrived and their
    // sizes.
    std::vector<QByteArray> received;
    bool hold = false;
    bool sawCancellation = false;
    // Set only while a held call waits, so release() and tests can tell whether an upload is in
    // progress.
    std::shared_ptr<Waker> waiting;

    CloudTranscribe function()
    {
        // The lambda captures this, so the ScriptedTranscriber must outlive every call the
        // dictator makes.
        return [this](QByteArray wav, CancellationToken token) -> QCoro::Task<CloudTranscriptionResult> {
            received.push_back(wav);
            if (hold) {
                auto waker = std::make_shared<Waker>();
                waiting = waker;
                // Cancellation fires the waker with false; the registration lives until the
                // coroutine ends, so a late cancel cannot reach a finished call.
                auto registration = token.onCancel([waker] { waker->fire(false); });
                WakerAwaiter awaiter(waker);
                co_await awaiter;
                // Records whether the wait ended through cancellation rather than through
                // release().
                sawCancellation = token.isCancelled();
            }
            co_return result;
        };
    }
    void release()
    {
        if (waiting)
            waiting->fire(true);
    }
};

class CloudDictatorTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    std::shared_ptr<FakePermissionRequester> permissions = std::make_shared<FakePermissionRequester>();
    std::shared_ptr<FakeAudioRecording> recording = std::make_shared<FakeAudioRecording>();
    std::shared_ptr<FakeAudioCapture> capture = std::make_shared<FakeAudioCapture>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>(
        std::vector<AudioInputDevice>{FakeAudioDevices::device("usb", "USB Microphone")});
    std::shared_ptr<FakeOutputVolume> output = std::make_shared<FakeOutputVolume>();
    // The ducker shares the fixture's defaults, so the record of lowered volume it keeps is
    // visible to the tests.
    std::shared_ptr<OutputVolumeDucker> ducker = std::make_shared<OutputVolumeDucker>(output, defaults);
    ScriptedTranscriber transcriber;

    void SetUp() override
    {
        // The speakers start at half volume, the 0.5 that tests expect restored.
        output->addDevice("speakers", {N / 2, N / 2});
        output->setDefault(QString("speakers"));
    }

    std::shared_ptr<CloudDictator> make(std::shared_ptr<AudioRecording> recorder, bool autoStop = false)
    {
        // The preferences factory copies the defaults pointer rather than capturing this, and
        // builds fresh AudioInputPreferences each time it is called.
        auto store = defaults;
        return std::make_shared<CloudDictator>(transcriber.function(), permissions, std::move(recorder), autoStop,
                                               [store] { return AudioInputPreferences(store); }, devices, ducker);
    }
    std::shared_ptr<CloudDictator> withFakeRecorder(bool autoStop = false) { return make(recording, autoStop); }
    std::shared_ptr<CloudDictator> withRealRecorder()
    {
        // The WAV file goes into the temporary directory, so files() shows whether it was cleaned
        // up.
        return make(std::make_shared<WAVRecorder>(capture, clock, dir.path()));
    }

    // A recording of `bytes` bytes for the fake recorder to hand over.
    QString fileOf(qsizetype bytes)
    {
        // The name embeds the size, so two calls with the same size reuse one path and overwrite
        // it.
        const QString path = dir.filePath(QStringLiteral("rec-%1.wav").arg(bytes));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        return path;
    }

    // Reads events until next() yields nothing within 5000 ms, so it returns once the stream ends
    // or goes quiet.
    static std::vector<DictationEvent> drain(SpeechDictating &dictator)
    {
        std::vector<DictationEvent> events;
        while (auto event = awaitWithin(dictator.events().next(), 5000))
            events.push_back(*event);
        return events;
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    float volume() const { return output->level("speakers"); }
};

struct TableCase
{
    const char *name;
    bool heardSpeech = true;
    // The defaults describe a successful dictation of a 4000-byte file that transcribes to
    // "hello".
    std::optional<qsizetype> fileBytes = 4000; // none: the recorder gives no file
    bool unreadable = false;
    CloudTranscriptionResult answer = CloudTranscript{"hello", std::nullopt};
    DictationEvent expected = DictationEvent::final("hello");
    bool sent = true;
};

TEST_F(CloudDictatorTest, EveryEndingYieldsExactlyOneTerminalEventAndDeletesTheFile)
{
    // Transcripts are trimmed. No speech, no file or a file of at most 1024 bytes is never sent
    // and ends as noSpeech or audioEngine, while 1025 bytes is sent. A blank transcript is
    // noSpeech, and cloud failures map to their DictationError, with other keeping its
    // description.
    const TableCase cases[] = {
        {.name = "trimmed transcript",
         .answer = CloudTranscript{"  hello world\n", QString("en")},
         .expected = DictationEvent::final("hello world")},
        {.name = "nothing heard", .heardSpeech = false, .expected = DictationEvent::failed(DictationError::noSpeech()),
         .sent = false},
        {.name = "no file",
         .fileBytes = std::nullopt,
         .expected = DictationEvent::failed(DictationError::audioEngine("no audio captured")),
         .sent = false},
        {.name = "1024 bytes",
         .fileBytes = 1024,
         .expected = DictationEvent::failed(DictationError::noSpeech()),
         .sent = false},
        {.name = "1025 bytes", .fileBytes = 1025},
        {.name = "blank transcript",
         .answer = CloudTranscript{" \n\t", std::nullopt},
         .expected = DictationEvent::failed(DictationError::noSpeech())},
        {.name = "offline",
         .answer = CloudTranscriptionFailure(CloudTranscriptionError::offline),
         .expected = DictationEvent::failed(DictationError::transcriptionOffline())},
        {.name = "quota",
         .answer = CloudTranscriptionFailure(CloudTranscriptionError::quotaExceeded),
         .expected = DictationEvent::failed(DictationError::quotaExceeded())},
        {.name = "plan",
         .answer = CloudTranscriptionFailure(CloudTranscriptionError::planInactive),
         .expected = DictationEvent::failed(DictationError::planInactive())},
        {.name = "other failure",
         .answer = CloudTranscriptionFailure::other("HTTP 500"),
         .expected = DictationEvent::failed(DictationError::transcriptionFailed("HTTP 500"))},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recording and transcriber per case, so calls and received bytes do not carry
        // over between cases.
        recording = std::make_shared<FakeAudioRecording>();
        transcriber = {};
        transcriber.result = c.answer;
        recording->setHeardSpeech(c.heardSpeech);
        std::optional<QString> path;
        if (c.fileBytes)
            path = fileOf(*c.fileBytes);
        recording->setOutput(path);

        auto dictator = withFakeRecorder();
        ASSERT_TRUE(awaitWithin(dictator->start()).ok());
        // One level before stopping gives exactly one level event ahead of the terminal one, hence
        // two events.
        recording->level(0.25f);
        dictator->stop();
        // The second stop must not produce a second terminal event.
        dictator->stop();
        const auto events = drain(*dictator);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], DictationEvent::levelOf(0.25f));
        EXPECT_EQ(events[1], c.expected);
        EXPECT_EQ(transcriber.received.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(transcriber.received[0].size(), *c.fileBytes);
        }
        if (path) {
            // The file is deleted in every ending, including those where it was never sent.
            EXPECT_TRUE(waitUntil([&] { return !QFile::exists(*path); })) << "file left behind";
        }
    }
}

TEST_F(CloudDictatorTest, UnreadableFileFailsAsAudioEngine)
{
    // The path names a file that does not exist, so reading fails before any upload; with no level
    // pushed, the failure is the only event.
    recording->setOutput(dir.filePath("vanished.wav"));
    auto dictator = withFakeRecorder();
    ASSERT_TRUE(awaitWithin(dictator->start()).ok());
    dictator->stop();
    const auto events = drain(*dictator);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].kind, DictationEvent::Kind::failed);
    EXPECT_EQ(events[0].error->kind, DictationError::Kind::audioEngine);
    EXPECT_TRUE(transcriber.received.empty());
}

TEST_F(CloudDictatorTest, SilenceEndsAnAutoStoppingDictationWithItsOwnEvent)
{
    recording->setOutput(fileOf(5000));
    auto dictator = withFakeRecorder(true);
    ASSERT_TRUE(awaitWithin(dictator->start()).ok());
    // Auto-stop hands the recorder a 1.5-second silence window; manual mode below passes none.
    EXPECT_EQ(recording->lastSilenceWindow(), seconds(1.5));
    // The recorder calls from its capture thread.
    std::thread([&] { recording->silence(); }).join();
    const auto events = drain(*dictator);
    // A silence stop ends with silenceStopped carrying the transcript, instead of final.
    EXPECT_EQ(events, (std::vector<DictationEvent>{DictationEvent::silenceStopped("hello")}));

    auto manual = withFakeRecorder(false);
    ASSERT_TRUE(awaitWithin(manual->start()).ok());
    EXPECT_EQ(recording->lastSilenceWindow(), std::nullopt);
}

TEST_F(CloudDictatorTest, LevelsArriveFromAnyThread)
{
    recording->setOutput(fileOf(5000));
    auto dictator = withFakeRecorder();
    ASSERT_TRUE(awaitWithin(dictator->start()).ok());
    std::thread([&] {
        // One hundred levels from another thread arrive in order, then one terminal event: 101
        // events, where index 42 is the level 42 / 100.
        for (int i = 0; i < 100; ++i)
            recording->level(i / 100.0f);
    }).join();
    dictator->stop();
    const auto events = drain(*dictator);
    ASSERT_EQ(events.size(), 101u);
    EXPECT_EQ(events[42], DictationEvent::levelOf(0.42f));
    EXPECT_TRUE(events.back().isTerminal());
}

TEST_F(CloudDictatorTest, StartWhileRecordingChangesNothingAndStopBeforeStartDoesNothing)
{
    auto dictator = withFakeRecorder();
    // A stop before start neither fails nor finishes the event stream.
    dictator->stop();
    EXPECT_FALSE(dictator->events().isFinished());
    ASSERT_TRUE(awaitWithin(dictator->start()).ok());
    // A second start while recording succeeds without a second recording or permission request.
    ASSERT_TRUE(awaitWithin(dictator->start()).ok());
    EXPECT_EQ(recording->startCalls(), 1);
    EXPECT_EQ(permissions->microphoneRequests(), 1);
}

TEST_F(CloudDictatorTest, StartFailuresYieldNothingAndLeaveTheVolumeAlone)
{
    {
        permissions->setMicrophoneGranted(false);
        auto dictator = withFakeRecorder();
        const auto result = awaitWithin(dictator->start());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().error, DictationError::micDenied());
        EXPECT_EQ(recording->startCalls(), 0);
        EXPECT_FALSE(dictator->events().tryNext());
        permissions->setMicrophoneGranted(true);
    }
    {
        recording->setStartFailure("no input device");
        auto dictator = withFakeRecorder();
        const auto result = awaitWithin(dictator->start());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().error, DictationError::audioEngine("no input device"));
        EXPECT_FALSE(dictator->events().tryNext());
    }
    // Neither failed start wrote to the output volume, which is still 0.5.
    EXPECT_TRUE(output->writes().empty());
    EXPECT_FLOAT_EQ(volume(), 0.5f);
}

TEST_F(CloudDictatorTest, NoInputDeviceIsTheMicrophoneMessageNotAFailedDictation)
{
    auto none = std::make_shared<FakeAudioDevices>();
    auto store = defaults;
    // LivePermissionRequester over an empty device list refuses as micDenied, and that error's
    // message asks for a microphone to be connected.
    auto dictator = std::make_shared<CloudDictator>(transcriber.function(), std::make_shared<LivePermissionRequester>(none),
                                                    recording, false, [store] { return AudioInputPreferences(store); },
                                                    none, ducker);
    const auto refused = awaitWithin(dictator->start());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().error, DictationError::micDenied());
    EXPECT_EQ(DictationError::micDenied().uiMessage().text, QStringLiteral("No microphone found. Connect one and try again."));
    EXPECT_EQ(recording->startCalls(), 0);

    none->plug(FakeAudioDevices::device("usb", "USB Microphone"));
    EXPECT_TRUE(awaitWithin(dictator->start()).ok()) << "a microphone plugged in is used at the next start";
}

TEST_F(CloudDictatorTest, LowersOtherAudioOnlyWhenAskedButAlwaysRestores)
{
    recording->setOutput(fileOf(5000));
    {
        auto dictator = withFakeRecorder();
        ASSERT_TRUE(awaitWithin(dictator->start()).ok());
        // With lowering on, speakers at 0.5 drop to 0.15 while recording and return to 0.5 once
        // the dictation ends.
        EXPECT_TRUE(waitUntil([&] { return std::fabs(volume() - 0.15f) < 1e-3; }));
        dictator->stop();
        drain(*dictator);
        EXPECT_FLOAT_EQ(volume(), 0.5f);
    }
    {
        AudioInputPreferences(defaults).setLowerMusicWhileSpeaking(false);
        // An earlier run that never restored left a record behind.
        output->addDevice("speakers", {N / 5, N / 5});
        defaults->setDictionary(OutputVolumeDucker::recordKey,
                                {{"uid", "speakers"}, {"original", 0.8}, {"ducked", 0.2}});
        recording->setOutput(fileOf(5000));
        auto dictator = withFakeRecorder();
        ASSERT_TRUE(awaitWithin(dictator->start()).ok());
        // Even with lowering turned off, the leftover record is honoured: the volume is not
        // lowered again, stop restores the recorded 0.8 and the record is removed.
        EXPECT_NEAR(volume(), 0.2f, 1e-4) << "not lowered further";
        dictator->stop();
        drain(*dictator);
        EXPECT_NEAR(volume(), 0.8f, 1e-4);
        EXPECT_FALSE(defaults->contains(OutputVolumeDucker::recordKey));
    }
}

TEST_F(CloudDictatorTest, AStopWhileTheVolumeIsStillBeingLoweredEndsWithItRestored)
{
    recording->setOutput(fileOf(5000));
    // holdReads stalls the ducker's read of the current volume, so the stop arrives while lowering
    // is still in progress.
    output->holdReads();
    auto dictator = withFakeRecorder();
    ASSERT_TRUE(awaitWithin(dictator->start()).ok());
    ASSERT_TRUE(waitUntil([&] { return output->isReadWaiting(); }));
    dictator->stop();
    output->releaseReads();
    drain(*dictator);
    EXPECT_TRUE(waitUntil([&] { return !defaults->contains(OutputVolumeDucker::recordKey); }));
    EXPECT_FLOAT_EQ(volume(), 0.5f);
    EXPECT_EQ(output->writes().size(), 2u) << "lowered, then restored";
}

TEST_F(CloudDictatorTest, StoredMicrophoneIsTranslatedAtEveryStart)
{
    struct Case
    {
        std::optional<QString> stored;
        std::optional<AudioDeviceID> device;
    };
    // Unset, the system-default marker and an unplugged UID all mean no specific device; a UID
    // that is present becomes its device ID.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString("__system_default__"), std::nullopt},
        {QString("unplugged-headset"), std::nullopt},
        {QString("usb"), AudioDeviceID{"id-usb"}},
    };
    for (const Case &c : cases) {
        AudioInputPreferences(defaults).setSelectedInputUID(c.stored);
        auto dictator = withFakeRecorder();
        ASSERT_TRUE(awaitWithin(dictator->start()).ok());
        EXPECT_EQ(recording->lastDevice(), c.device);
    }
}

// Mends around the real recorder.

TEST_F(CloudDictatorTest, HandsOverTheWholeFinishedFile)
{
    auto dictator = withRealRecorder();
    ASSERT_TRUE(awaitWithin(dictator->start()).ok());
    for (int i = 0; i < 20; ++i)
        capture->pushTone(3000, 800);
    dictator->stop();
    const auto events = drain(*dictator);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), DictationEvent::final("hello"));
    ASSERT_EQ(transcriber.received.size(), 1u);
    const QByteArray &wav = transcriber.received[0];
    // Twenty pushes of 800 samples at two bytes each plus the 44-byte header: 44 + 32000 = 32044
    // bytes.
    ASSERT_EQ(wav.size(), 44 + 20 * 800 * 2);
    // The RIFF size at offset 4 is the file size minus 8 and the data size at offset 40 is the
    // size minus the header, so the header was completed before hand-over.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_TRUE(waitUntil([&] { return files().isEmpty(); }));
}

TEST_F(CloudDictatorTest, StopWhileWaitingForPermissionEndsTheStartWithoutRecording)
{
    // hold keeps the permission request open until answer(), so the stop lands during the wait.
    permissions->hold();
    auto dictator = withRealRecorder();
    std::optional<DictationStartResult> result;
    auto running = test::storeResult(dictator->start(), result);
    ASSERT_TRUE(permissions->isWaiting());
    dictator->stop();
    permissions->answer();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    // Stopping during the permission wait ends start as cancelled: nothing captured, no file, no
    // volume change and no event.
    EXPECT_TRUE(result->error().isCancelled());
    EXPECT_EQ(capture->startCalls(), 0);
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(output->writes().empty());
    EXPECT_FALSE(dictator->events().tryNext());
}

TEST_F(CloudDictatorTest, CancelledTokenWhileWaitingForPermissionEndsTheStart)
{
    permissions->hold();
    auto dictator = withRealRecorder();
    CancellationSource source;
    std::optional<DictationStartResult> result;
    auto running = test::storeResult(dictator->start(source.token()), result);
    // Cancelling the caller's token has the same effect as stop during the permission wait.
    source.cancel();
    permissions->answer();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->error().isCancelled());
    EXPECT_EQ(capture->startCalls(), 0);
}

TEST_F(CloudDictatorTest, StopWhileTheDeviceOpensReleasesItAndTheFile)
{
    // holdStart keeps the device opening until releaseStart(), so the stop lands mid-open.
    capture->holdStart();
    auto dictator = withRealRecorder();
    std::optional<DictationStartResult> result;
    auto running = test::storeResult(dictator->start(), result);
    ASSERT_TRUE(waitUntil([&] { return capture->startCalls() == 1; }));
    dictator->stop();
    capture->releaseStart();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->error().isCancelled());
    EXPECT_FALSE(capture->isCapturing());
    // The device opened after the stop is closed again and its file removed, with the volume never
    // touched.
    EXPECT_TRUE(waitUntil([&] { return files().isEmpty(); }));
    EXPECT_TRUE(output->writes().empty());
    EXPECT_FALSE(dictator->events().tryNext());
}

TEST_F(CloudDictatorTest, FailedStartLeavesNoFile)
{
    capture->setStartFailure("Audio device error");
    auto dictator = withRealRecorder();
    const auto result = awaitWithin(dictator->start());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().error, DictationError::audioEngine("Audio device error"));
    // A device that fails to open leaves no WAV file in the directory.
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CloudDictatorTest, DroppingARecordingDictatorCleansUpQuietly)
{
    auto dictator = withRealRecorder();
    ASSERT_TRUE(awaitWithin(dictator->start()).ok());
    capture->pushTone(3000, 5000);
    // Waiting for the lowered volume confirms recording is under way before the dictator is
    // dropped.
    ASSERT_TRUE(waitUntil([&] { return std::fabs(volume() - 0.15f) < 1e-3; }));
    ASSERT_EQ(files().size(), 1);
    // Dropping the last reference while recording stops capture, deletes the file, restores the
    // volume and sends nothing.
    dictator.reset();
    EXPECT_TRUE(waitUntil([&] { return files().isEmpty() && !capture->isCapturing(); }));
    EXPECT_FLOAT_EQ(volume(), 0.5f);
    EXPECT_TRUE(transcriber.received.empty());
}

TEST_F(CloudDictatorTest, DroppingADictatorWhileTheDeviceOpensCleansUp)
{
    capture->holdStart();
    auto dictator = withRealRecorder();
    std::optional<DictationStartResult> result;
    auto running = test::storeResult(dictator->start(), result);
    ASSERT_TRUE(waitUntil([&] { return capture->startCalls() == 1; }));
    // Dropping the dictator while the device opens makes the pending start end as cancelled and
    // releases the device and file.
    dictator.reset();
    capture->releaseStart();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->error().isCancelled());
    EXPECT_TRUE(waitUntil([&] { return files().isEmpty() && !capture->isCapturing(); }));
    EXPECT_TRUE(output->writes().empty());
}

TEST_F(CloudDictatorTest, DroppingADictatorDuringTranscriptionAbandonsTheUpload)
{
    transcriber.hold = true;
    auto dictator = withRealRecorder();
    ASSERT_TRUE(awaitWithin(dictator->start()).ok());
    capture->pushTone(3000, 5000);
    dictator->stop();
    // Waits until the transcription call is held, so the drop below happens mid-upload.
    ASSERT_TRUE(waitUntil([&] { return transcriber.waiting != nullptr; }));
    // Dropping the dictator cancels the held upload through its token, then the file is removed
    // and the volume restored.
    dictator.reset();
    EXPECT_TRUE(waitUntil([&] { return transcriber.sawCancellation; }));
    EXPECT_TRUE(waitUntil([&] { return files().isEmpty(); }));
    EXPECT_FLOAT_EQ(volume(), 0.5f);
}

TEST(CloudTranscriptionFailureTest, MapsTheClientsFailures)
{
    struct Case
    {
        TranscriptionError error;
        std::optional<CloudTranscriptionError> expected;
    };
    // Quota, payment-required, offline and lost-connection errors map to cloud cases. Timeouts,
    // HTTP errors, unauthorized, an unverified email and a token failure fall to other, which must
    // carry a non-empty description.
    const Case cases[] = {
        {AIClientError::quotaExceeded(std::nullopt, 10, 10), CloudTranscriptionError::quotaExceeded},
        {AIClientError::paymentRequired(), CloudTranscriptionError::planInactive},
        {AIClientError::offline(), CloudTranscriptionError::offline},
        {AIClientError::network(HttpError{HttpError::Code::networkConnectionLost, "x"}),
         CloudTranscriptionError::offline},
        {AIClientError::network(HttpError{HttpError::Code::notConnectedToInternet, "x"}),
         CloudTranscriptionError::offline},
        {AIClientError::network(HttpError{HttpError::Code::timedOut, "x"}), std::nullopt},
        {AIClientError::http(500, QString("Server error")), std::nullopt},
        {AIClientError::unauthorized(), std::nullopt},
        {AIClientError::emailUnverified(), std::nullopt},
        {AccessTokenError{AccessTokenError::Kind::failed, "not signed in"}, std::nullopt},
    };
    for (const Case &c : cases) {
        const CloudTranscriptionFailure failure = cloudTranscriptionFailure(c.error);
        EXPECT_EQ(failure.error, c.expected);
        if (!c.expected) {
            EXPECT_FALSE(failure.description.isEmpty());
        }
    }
    // And what the user then reads for a dropped connection.
    EXPECT_EQ(CloudDictator::mapTranscriptionFailure(CloudTranscriptionError::offline).uiMessage().text,
              "You're offline — Solvane needs a connection.");
}

} // namespace
