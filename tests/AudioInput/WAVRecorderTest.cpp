/*
 * Tests drive a WAVRecorder with a fake capture and a test clock, writing into a private temporary
 * folder, and check each finished file byte by byte through a small header parser. The fixture's
 * start helper awaits recorder.start and has its callbacks append every level to levels and count
 * every silence in silences. A test therefore pushes samples into the fake capture, advances the
 * clock, and then reads those two fields. Files are found by listing the temporary folder, and
 * stop returns the path of the file it wrote. The last two suites check how the recording folder
 * is chosen and that WAVFileWriter refuses a name that already exists or is a link.
 */
#include "AudioInput/WAVFileWriter.h"
#include "AudioInput/WAVRecorder.h"
#include "Platform/Audio/FakeAudioCapture.h"
#include "Foundation/RecordingLogSink.h"
#include "Foundation/TestClock.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace solvane;
using solvane::test::awaitWithin;

namespace {

// The four tag strings and the little-endian numbers of a 44-byte header; all stay empty or zero
// when parse is given fewer than 44 bytes.
struct WavFields
{
    QByteArray riff, wave, fmt, data;
    quint32 riffSize = 0, fmtSize = 0, sampleRate = 0, byteRate = 0, dataSize = 0;
    quint16 format = 0, channels = 0, blockAlign = 0, bits = 0;
};

// Reads fixed offsets only, so it fits a header whose 16-byte fmt chunk is followed at once by the
// data chunk; any other layout shows up as wrong tags in the checks.
WavFields parse(const QByteArray &bytes)
{
    WavFields f;
    // A missing or truncated file returns default fields, so the tag and size checks fail instead
    // of reading past the buffer.
    if (bytes.size() < 44)
        return f;
    const char *p = bytes.constData();
    f.riff = bytes.mid(0, 4);
    f.riffSize = qFromLittleEndian<quint32>(p + 4);
    f.wave = bytes.mid(8, 4);
    f.fmt = bytes.mid(12, 4);
    f.fmtSize = qFromLittleEndian<quint32>(p + 16);
    f.format = qFromLittleEndian<quint16>(p + 20);
    f.channels = qFromLittleEndian<quint16>(p + 22);
    f.sampleRate = qFromLittleEndian<quint32>(p + 24);
    f.byteRate = qFromLittleEndian<quint32>(p + 28);
    f.blockAlign = qFromLittleEndian<quint16>(p + 32);
    f.bits = qFromLittleEndian<quint16>(p + 34);
    f.data = bytes.mid(36, 4);
    f.dataSize = qFromLittleEndian<quint32>(p + 40);
    return f;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so the size checks fail rather than stop
    // the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WAVRecorderTest : public testing::Test
{
protected:
    // Shared with every recorder the test makes, so the test can push samples and move time from
    // outside.
    std::shared_ptr<FakeAudioCapture> capture = std::make_shared<FakeAudioCapture>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    // Each test gets its own folder, which is removed with the fixture; files() lists only this
    // folder.
    QTemporaryDir dir;
    std::vector<float> levels;
    int silences = 0;

    std::unique_ptr<WAVRecorder> makeRecorder() { return std::make_unique<WAVRecorder>(capture, clock, dir.path()); }

    // Both window and device default to none, so the recorder never reports silence unless a test
    // passes a window.
    Result<Unit, QString> start(WAVRecorder &recorder, std::optional<Duration> window = std::nullopt,
                                std::optional<AudioDeviceID> device = std::nullopt)
    {
        return awaitWithin(recorder.start(device, window, [this](float l) { levels.push_back(l); },
                                          [this] { ++silences; }));
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
};

TEST_F(WAVRecorderTest, WritesACompletePrivateWaveFileOfEverySample)
{
    auto recorder = makeRecorder();
    ASSERT_TRUE(start(*recorder).ok());
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(files().first().startsWith("solvane-dictation-"));
    EXPECT_TRUE(files().first().endsWith(".wav"));
    // The 36 characters after the 18-character prefix "solvane-dictation-" are the UUID, which
    // must be upper case.
    const QString uuid = files().first().mid(18, 36);
    EXPECT_EQ(uuid, uuid.toUpper());

    std::vector<qint16> samples;
    // Distinct values i*7-10000 let the first sample and sample 2999 be checked at known offsets.
    for (int i = 0; i < 3000; ++i)
        samples.push_back(qint16(i * 7 - 10000));
    capture->push(samples);
    capture->pushTone(100, 11); // a tail shorter than one block is kept too

    const auto path = awaitWithin(recorder->stop());
    ASSERT_TRUE(path);
    EXPECT_FALSE(capture->isCapturing());

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(*path).constData(), &info), 0);
    // Only the owner may read and write the recording.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const QByteArray bytes = readAll(*path);
    // 44 header bytes plus 3011 samples (3000 pushed plus the 11-sample tail) at 2 bytes each,
    // 6066 bytes in all.
    ASSERT_EQ(bytes.size(), 44 + 3011 * 2);
    const WavFields f = parse(bytes);
    EXPECT_EQ(f.riff, "RIFF");
    // The RIFF size counts every byte after its first 8.
    EXPECT_EQ(f.riffSize, quint32(bytes.size() - 8));
    EXPECT_EQ(f.wave, "WAVE");
    EXPECT_EQ(f.fmt, "fmt ");
    EXPECT_EQ(f.fmtSize, 16u);
    EXPECT_EQ(f.format, 1u);
    EXPECT_EQ(f.channels, 1u);
    EXPECT_EQ(f.sampleRate, 16000u);
    // 16000 samples a second times 2 bytes per mono 16-bit sample.
    EXPECT_EQ(f.byteRate, 32000u);
    EXPECT_EQ(f.blockAlign, 2u);
    EXPECT_EQ(f.bits, 16u);
    EXPECT_EQ(f.data, "data");
    EXPECT_EQ(f.dataSize, 3011u * 2);
    EXPECT_EQ(qFromLittleEndian<qint16>(bytes.constData() + 44), -10000);
    // Sample 2999 sits at byte 44 + 5998 and holds 2999*7-10000 = 10993.
    EXPECT_EQ(qFromLittleEndian<qint16>(bytes.constData() + 44 + 2999 * 2), qint16(2999 * 7 - 10000));

    // Stopping again gives the same file; the recorder never deletes it.
    EXPECT_EQ(awaitWithin(recorder->stop()), path);
    EXPECT_TRUE(QFile::exists(*path));
}

TEST_F(WAVRecorderTest, StopWithoutStartGivesNothing)
{
    auto recorder = makeRecorder();
    EXPECT_EQ(awaitWithin(recorder->stop()), std::nullopt);
    EXPECT_FALSE(recorder->heardSpeech());
}

TEST_F(WAVRecorderTest, SamplesAfterStopAreNotWritten)
{
    auto recorder = makeRecorder();
    ASSERT_TRUE(start(*recorder).ok());
    capture->pushTone(1000, 100);
    const auto path = awaitWithin(recorder->stop());
    EXPECT_FALSE(capture->pushTone(1000, 100));
    // Only the 100 samples pushed before stop reach the file: 44 + 100*2 bytes. The push after
    // stop reports false.
    EXPECT_EQ(readAll(*path).size(), 44 + 200);
}

TEST_F(WAVRecorderTest, LevelAndSpeechFollowEachBlocksRMS)
{
    struct Case
    {
        qint16 amplitude;
        float level;
        bool speech;
    };
    // RMS = amplitude / 32768; level = min(1, 12 * RMS); speech from RMS 0.008.
    const Case cases[] = {
        {0, 0.0f, false},
        {258, 12 * 258 / 32768.0f, false},  // RMS 0.00787
        {263, 12 * 263 / 32768.0f, true},   // RMS 0.00803
        {1638, 12 * 1638 / 32768.0f, true}, // RMS 0.05 → 0.6
        {3277, 1.0f, true},                 // RMS 0.1 → capped
    };
    // A fresh recorder per case keeps heardSpeech down to this one block's RMS.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amplitude);
        auto recorder = makeRecorder();
        levels.clear();
        ASSERT_TRUE(start(*recorder).ok());
        clock->advance(seconds(1));
        // Exactly one whole block, so exactly one level callback is expected.
        capture->pushTone(c.amplitude, WAVRecorder::blockFrames);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_NEAR(levels[0], c.level, 1e-4);
        EXPECT_EQ(recorder->heardSpeech(), c.speech);
        awaitWithin(recorder->stop());
        EXPECT_EQ(recorder->heardSpeech(), c.speech) << "kept after stop for the last recording";
    }
}

TEST_F(WAVRecorderTest, LevelsComeOncePerWholeBlockWhateverTheChunking)
{
    auto recorder = makeRecorder();
    ASSERT_TRUE(start(*recorder).ok());
    // 1000 samples are less than one block, so no level comes yet.
    capture->pushTone(1000, 1000);
    EXPECT_TRUE(levels.empty());
    capture->pushTone(1000, 1000);
    // 2000 + 2 × blockFrames samples make three whole blocks only if the remainder of each push
    // carries into the next, so blocks are counted across pushes, not per push.
    capture->pushTone(1000, 2 * WAVRecorder::blockFrames);
    EXPECT_EQ(levels.size(), 3u) << "4730 samples hold three whole blocks";
}

TEST_F(WAVRecorderTest, SilenceFiresOnceAfterSpeechWhenTheWindowPassed)
{
    const int quiet = 0;
    const int loud = 3000;
    // Advances the clock by the given seconds, then pushes one whole block of a steady tone,
    // giving one level and one speech decision at that time.
    auto block = [&](int amplitude, double after) {
        clock->advance(seconds(after));
        capture->pushTone(qint16(amplitude), WAVRecorder::blockFrames);
    };

    // Without a window: never.
    {
        auto recorder = makeRecorder();
        ASSERT_TRUE(start(*recorder).ok());
        block(loud, 0.1);
        block(quiet, 10);
        EXPECT_EQ(silences, 0);
        awaitWithin(recorder->stop());
    }
    // With one: not before the first speech, however long the silence.
    auto recorder = makeRecorder();
    // A 1.5 s window. The 10 s of quiet that follows must not fire it, because no speech has been
    // heard yet.
    ASSERT_TRUE(start(*recorder, seconds(1.5)).ok());
    block(quiet, 5);
    block(quiet, 5);
    EXPECT_EQ(silences, 0);
    block(loud, 0.1);
    block(quiet, 1.0);
    EXPECT_EQ(silences, 0);
    // Measured from the loud block: 1.0 s and then 1.49 s are still inside the window, and the
    // next block at 1.5 s reaches it.
    block(quiet, 0.49);
    EXPECT_EQ(silences, 0);
    block(quiet, 0.01); // 1.5 s since the last speech
    EXPECT_EQ(silences, 1);
    block(loud, 0.1);
    // New speech followed by a longer silence still fires nothing more within the same start.
    block(quiet, 3);
    EXPECT_EQ(silences, 1) << "once per start";
    awaitWithin(recorder->stop());

    // A new start arms it again.
    ASSERT_TRUE(start(*recorder, seconds(1.5)).ok());
    block(loud, 0.1);
    block(quiet, 2);
    EXPECT_EQ(silences, 2);
    awaitWithin(recorder->stop());
}

TEST_F(WAVRecorderTest, EveryStartMakesANewFile)
{
    auto recorder = makeRecorder();
    ASSERT_TRUE(start(*recorder).ok());
    const auto first = awaitWithin(recorder->stop());
    ASSERT_TRUE(start(*recorder).ok());
    const auto second = awaitWithin(recorder->stop());
    // Each start names a new file, and the first one is still there after the second stop.
    EXPECT_NE(first, second);
    EXPECT_EQ(files().size(), 2);
}

TEST_F(WAVRecorderTest, FailedStartLeavesNoFileAndNoCapture)
{
    // The fake's start fails with this message. The recorder must return it as the error, create
    // no file and leave nothing capturing.
    capture->setStartFailure("no input device");
    auto recorder = makeRecorder();
    const auto result = start(*recorder);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "no input device");
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_EQ(awaitWithin(recorder->stop()), std::nullopt);
}

TEST_F(WAVRecorderTest, UnusableDeviceRecordsFromTheDefaultWithOneErrorLine)
{
    auto sink = std::make_shared<RecordingLogSink>();
    // The log sink is swapped only around start, so only that call's records count; the previous
    // sink goes back before the checks.
    auto previous = Log::setSink(sink);
    // When a device is named, the fake falls back to the default input and gives this reason.
    capture->setFallback("no such source");
    auto recorder = makeRecorder();
    ASSERT_TRUE(start(*recorder, std::nullopt, AudioDeviceID{"usb-mic"}).ok());
    Log::setSink(previous);
    EXPECT_TRUE(capture->isCapturing());
    ASSERT_EQ(sink->records().size(), 1u);
    EXPECT_EQ(sink->records()[0].level, LogLevel::Error);
    EXPECT_EQ(sink->records()[0].category, "audio");
    EXPECT_EQ(sink->records()[0].message,
              "WAVRecorder: setDeviceID(usb-mic) failed — falling back to the system default input: no such source");
    awaitWithin(recorder->stop());
}

TEST_F(WAVRecorderTest, DroppingARunningRecorderReleasesTheMicrophoneAndCompletesTheFile)
{
    auto recorder = makeRecorder();
    ASSERT_TRUE(start(*recorder).ok());
    capture->pushTone(500, 50);
    // Dropping the recorder without calling stop must still stop the capture exactly once and
    // finish the header, so the test polls for both.
    recorder.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !capture->isCapturing() && capture->stopCalls() == 1; }));
    ASSERT_EQ(files().size(), 1);
    const QString path = dir.filePath(files().first());
    // 50 samples at 2 bytes give a dataSize of 100 once the header is completed.
    ASSERT_TRUE(test::waitUntil([&] { return parse(readAll(path)).dataSize == 100; }));
}

TEST(RecordingDirectoryTest, IsTheRuntimeDirectoryElseTheTemporaryOne)
{
    // The test changes the variable for the whole process, so the saved value is put back at the
    // end, or the variable is unset if it had none.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(WAVRecorder::recordingDirectory(), runtime.path());
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(WAVRecorder::recordingDirectory(), QDir::tempPath());
    // A runtime folder that does not exist is passed over for the temporary one.
    qputenv("XDG_RUNTIME_DIR", "/nonexistent/solvane-runtime");
    EXPECT_EQ(WAVRecorder::recordingDirectory(), QDir::tempPath());
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(WAVFileWriterTest, NeverOpensAFileThatAlreadyExists)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("taken.wav");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
    }
    // create must fail and leave the existing content untouched.
    EXPECT_FALSE(WAVFileWriter::create(path, 16000, 1).ok());
    EXPECT_EQ(readAll(path), "someone else's");

    // Nor follows a link planted at the name.
    const QString link = dir.filePath("link.wav");
    // The link points to a name that does not exist. create must fail and must not create the
    // link's target.
    ASSERT_TRUE(QFile::link(dir.filePath("target.wav"), link));
    EXPECT_FALSE(WAVFileWriter::create(link, 16000, 1).ok());
    EXPECT_FALSE(QFile::exists(dir.filePath("target.wav")));
}

} // namespace
