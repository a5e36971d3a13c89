#include "AudioInput/WAVRecorder.h"

#include "AudioInput/WAVFileWriter.h"
#include "Foundation/Worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cmath>
#include <mutex>
#include <vector>

namespace solvane {

// Touched by the capture thread and the recorder's thread, always under `mutex`.
struct WAVRecorder::Shared
{
    std::mutex mutex;
    std::shared_ptr<WAVFileWriter> writer;
    std::vector<qint16> pending; // samples of a block not yet complete
    bool hasSpoken = false;
    TimePoint lastLoudAt;
    bool silenceFired = false;
};

namespace {

float blockRMS(const qint16 *samples, qsizetype count)
{
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double v = samples[i] / 32768.0;
        sum += v * v;
    }
    return count > 0 ? float(std::sqrt(sum / double(count))) : 0.0f;
}

} // namespace

const Log &WAVRecorder::log()
{
    static const Log instance(QStringLiteral("audio"));
    return instance;
}

WAVRecorder::WAVRecorder(std::shared_ptr<AudioCapture> capture, std::shared_ptr<Clock> clock, QString directory)
    : m_capture(std::move(capture))
    , m_clock(std::move(clock))
    , m_directory(directory.isEmpty() ? recordingDirectory() : std::move(directory))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->lastLoudAt = m_clock->now();
}

WAVRecorder::~WAVRecorder()
{
    // Whoever drops a running recorder still gets the microphone released and
    // the file completed; deleting it is the owner's part.
    if (!m_capturing && !m_shared->writer)
        return;
    auto cleanup = [](std::shared_ptr<AudioCapture> capture, bool capturing,
                      std::shared_ptr<Shared> shared) -> QCoro::Task<void> {
        if (capturing)
            co_await capture->stop();
        std::shared_ptr<WAVFileWriter> writer;
        {
            std::lock_guard lock(shared->mutex);
            writer = std::exchange(shared->writer, nullptr);
        }
        if (writer) {
            auto finish = [writer] { writer->finish(); };
            co_await runOnWorker(std::move(finish));
        }
    };
    cleanup(m_capture, m_capturing, m_shared);
}

QString WAVRecorder::recordingDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

float WAVRecorder::levelForRMS(float rms)
{
    return std::min(1.0f, levelFactor * rms);
}

QCoro::Task<Result<Unit, QString>> WAVRecorder::start(std::optional<AudioDeviceID> inputDevice,
                                                      std::optional<Duration> silenceWindow, LevelHandler onLevel,
                                                      SilenceHandler onSilence)
{
    using R = Result<Unit, QString>;
    if (m_capturing || m_shared->writer)
        co_await stop();

    const QString path = QDir(m_directory)
                             .filePath(QStringLiteral("solvane-dictation-%1.wav")
                                           .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    auto create = [path] { return WAVFileWriter::create(path, AudioCapture::sampleRate, 1); };
    auto created = co_await runOnWorker(std::move(create));
    if (!created)
        co_return R(created.error());

    auto shared = m_shared;
    auto clock = m_clock;
    {
        std::lock_guard lock(shared->mutex);
        shared->writer = created.value();
        shared->pending.clear();
        shared->hasSpoken = false;
        shared->lastLoudAt = clock->now();
        shared->silenceFired = false;
    }
    m_outputPath = path;

    auto consume = [shared, clock, silenceWindow, onLevel, onSilence](const qint16 *samples, qsizetype count) {
        std::vector<float> levels;
        bool fireSilence = false;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->writer)
                return;
            shared->writer->append(samples, count); // a failed write loses these samples only
            shared->pending.insert(shared->pending.end(), samples, samples + count);
            size_t offset = 0;
            while (shared->pending.size() - offset >= size_t(blockFrames)) {
                const float rms = blockRMS(shared->pending.data() + offset, blockFrames);
                offset += blockFrames;
                levels.push_back(levelForRMS(rms));
                const TimePoint now = clock->now();
                if (rms >= speechThreshold) {
                    shared->hasSpoken = true;
                    shared->lastLoudAt = now;
                }
                if (silenceWindow && shared->hasSpoken && !shared->silenceFired
                    && now - shared->lastLoudAt >= *silenceWindow) {
                    shared->silenceFired = true;
                    fireSilence = true;
                }
            }
            shared->pending.erase(shared->pending.begin(), shared->pending.begin() + qsizetype(offset));
        }
        if (onLevel) {
            for (float level : levels)
                onLevel(level);
        }
        if (fireSilence && onSilence)
            onSilence();
    };

    auto started = co_await m_capture->start(inputDevice, consume);
    if (!started) {
        // Leave nothing behind: no capture runs, and the empty file goes.
        std::shared_ptr<WAVFileWriter> writer;
        {
            std::lock_guard lock(shared->mutex);
            writer = std::exchange(shared->writer, nullptr);
        }
        m_outputPath.reset();
        auto discard = [writer, path] {
            if (writer)
                writer->finish();
            QFile::remove(path);
        };
        co_await runOnWorker(std::move(discard));
        co_return R(started.error());
    }
    if (started->fellBackToDefault && inputDevice) {
        log().error("WAVRecorder: setDeviceID({}) failed — falling back to the system default input: {}",
                    QString::fromUtf8(inputDevice->value), started->fallbackReason);
    }
    m_capturing = true;
    co_return R(Unit{});
}

QCoro::Task<std::optional<QString>> WAVRecorder::stop()
{
    auto shared = m_shared;
    const std::optional<QString> path = m_outputPath;
    if (m_capturing) {
        m_capturing = false;
        auto capture = m_capture;
        co_await capture->stop();
    }
    std::shared_ptr<WAVFileWriter> writer;
    {
        std::lock_guard lock(shared->mutex);
        writer = std::exchange(shared->writer, nullptr);
        shared->pending.clear();
    }
    if (writer) {
        auto finish = [writer] { writer->finish(); };
        co_await runOnWorker(std::move(finish));
    }
    co_return path;
}

bool WAVRecorder::heardSpeech() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->hasSpoken;
}

} // namespace solvane
