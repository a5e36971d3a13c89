/*
 * Records mono 16-bit samples through a QAudioSource owned by a Worker that lives on a dedicated
 * thread. The public coroutines pick the device on the caller's thread and post the work to the
 * worker as a queued call. For start, the coroutine awaits a Waker that the worker fires once the
 * result is stored. The worker passes the whole samples from each readyRead to the handler and
 * carries an odd byte over to the next read. While the capture records the default, change notices
 * from PulseAudioDevices map the server's default source to a Qt device and queue a switch on the
 * worker, which keeps the same handler.
 */
#include "Platform/Audio/QtAudioCapture.h"

#include "Foundation/Waker.h"
#include "Platform/Audio/PulseAudioDevices.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <cstring>

namespace solvane {

class QtAudioCapture::Worker : public QObject
{
public:
    // Capture thread.
    AudioCaptureStartResult start(const QAudioDevice &requested, const QAudioDevice &defaultInput, bool fellBack,
                                  QString fallbackReason, SampleHandler onSamples)
    {
        // Ends any running capture first, so the old handler is never called after a new start.
        stop();
        QAudioFormat format;
        format.setSampleRate(AudioCapture::sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);

        QAudioDevice device = requested;
        // A requested device that cannot record the format falls back to the default input. If it
        // already is the default, the start fails instead.
        if (!device.isFormatSupported(format)) {
            if (device == defaultInput)
                return AudioCaptureStartResult(QStringLiteral("the input does not record 16 kHz mono 16-bit audio"));
            fellBack = true;
            fallbackReason = QStringLiteral("the device does not record 16 kHz mono 16-bit audio");
            device = defaultInput;
        }
        if (device.isNull())
            return AudioCaptureStartResult(QStringLiteral("no audio input device"));

        // The previous source is kept until here: releasing the backend's
        // stream right after it stopped can abort the process.
        m_source.reset(new QAudioSource(device, format));
        // The size is in bytes: sampleRate / 5 samples of two bytes each. For example, 16000 / 5 *
        // 2 = 6400 bytes, which holds 3200 samples.
        m_source->setBufferSize(AudioCapture::sampleRate / 5 * 2); // 200 ms
        m_io = m_source->start();
        // On failure the source is stopped but kept, and no handler is stored, so drain does
        // nothing.
        if (!m_io || m_source->error() != QAudio::NoError) {
            const QString reason = QStringLiteral("cannot open the audio input (error %1)").arg(int(m_source->error()));
            m_source->stop();
            m_io = nullptr;
            return AudioCaptureStartResult(reason);
        }
        m_handler = std::move(onSamples);
        m_carry.clear();
        QObject::connect(m_io, &QIODevice::readyRead, this, [this] { drain(); });
        return AudioCaptureStartResult(AudioCaptureStarted{fellBack, fallbackReason});
    }

    // Capture thread. Moves a running capture to `device`, keeping its
    // handler; false when it is not running or the device cannot record.
    bool switchTo(const QAudioDevice &device)
    {
        if (!m_source || !m_io || !m_handler || device.isNull())
            return false;
        QAudioFormat format = m_source->format();
        if (!device.isFormatSupported(format))
            return false;
        // Hands on the samples still buffered from the old device, then disconnects it so its
        // readyRead can no longer reach drain. An odd byte left from the old stream is dropped
        // rather than joined to the new one.
        drain();
        QObject::disconnect(m_io, nullptr, this, nullptr);
        m_source->stop();
        m_io = nullptr;
        m_carry.clear();
        m_source.reset(new QAudioSource(device, format));
        m_source->setBufferSize(AudioCapture::sampleRate / 5 * 2);
        m_io = m_source->start();
        // On failure the handler stays set but there is no input, so nothing more is delivered
        // until the next start or stop.
        if (!m_io || m_source->error() != QAudio::NoError) {
            m_source->stop();
            m_io = nullptr;
            return false;
        }
        QObject::connect(m_io, &QIODevice::readyRead, this, [this] { drain(); });
        return true;
    }

    // Capture thread. After it, the handler is never called again.
    void stop()
    {
        if (m_source && m_io) {
            // The last buffered samples are delivered before the handler is cleared.
            drain();
            QObject::disconnect(m_io, nullptr, this, nullptr);
            m_source->stop();
        }
        m_io = nullptr;
        m_handler = nullptr;
        m_carry.clear();
    }

    void release()
    {
        stop();
        // Only here is the source itself destroyed. stop leaves it in place for the next start to
        // replace.
        m_source.reset();
    }

private:
    void drain()
    {
        if (!m_io || !m_handler)
            return;
        // Example: one carried byte plus 5 new bytes make 6 bytes, so three samples and nothing
        // carried. 5 bytes alone give two samples and carry one byte.
        QByteArray bytes = m_carry + m_io->readAll();
        const qsizetype whole = bytes.size() / 2 * 2;
        m_carry = bytes.mid(whole);
        if (whole == 0)
            return;
        std::vector<qint16> samples(size_t(whole / 2));
        std::memcpy(samples.data(), bytes.constData(), size_t(whole));
        m_handler(samples.data(), qsizetype(samples.size()));
    }

    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
    SampleHandler m_handler;
    QByteArray m_carry;
};

QtAudioCapture::QtAudioCapture(std::shared_ptr<PulseAudioDevices> devices)
    : m_devices(std::move(devices))
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("solvane-capture"));
    // Created without a parent so it can move to the capture thread. The destructor deletes it
    // there.
    m_worker = new Worker;
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    // The sound server's default input can change while a capture that
    // records "the default" runs: it moves to the new one.
    if (m_devices)
        m_defaultChanges = m_devices->subscribe([this] { followDefault(); });
}

QAudioDevice QtAudioCapture::currentDefault() const
{
    if (m_devices) {
        // The server's default source name is matched against Qt's device ids as UTF-8 bytes. With
        // no PulseAudioDevices, no known default yet, or no matching id, Qt's own default is used.
        if (const std::optional<QString> uid = m_devices->defaultInputUID()) {
            for (const QAudioDevice &candidate : QMediaDevices::audioInputs())
                if (candidate.id() == uid->toUtf8())
                    return candidate;
        }
    }
    return QMediaDevices::defaultAudioInput();
}

void QtAudioCapture::followDefault()
{
    if (!m_followingDefault)
        return;
    const QAudioDevice current = currentDefault();
    // A null device, or the one already being recorded, needs no switch. m_recordingID is updated
    // before the switch is queued, so repeated notices for the same default queue only one switch.
    if (current.isNull() || current.id() == m_recordingID)
        return;
    m_recordingID = current.id();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, current] { worker->switchTo(current); }, Qt::QueuedConnection);
}

QtAudioCapture::~QtAudioCapture()
{
    // Dropping the subscription first stops further followDefault calls on an object that is being
    // destroyed.
    m_defaultChanges.reset();
    // Blocks until the worker has released its source and been deleted on its own thread, so no
    // readyRead lambda runs afterwards. Only then is the thread stopped.
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker] {
            worker->release();
            delete worker;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QCoro::Task<AudioCaptureStartResult> QtAudioCapture::start(std::optional<AudioDeviceID> device,
                                                           SampleHandler onSamples)
{
    // The device list is read here, on the caller's thread, where the
    // multimedia backend keeps it.
    const QAudioDevice defaultInput = currentDefault();
    QAudioDevice chosen = defaultInput;
    bool fellBack = false;
    QString reason;
    // A device id that is not among Qt's inputs falls back to the default, with a reason that the
    // result carries.
    if (device) {
        bool found = false;
        for (const QAudioDevice &candidate : QMediaDevices::audioInputs()) {
            if (candidate.id() == device->value) {
                chosen = candidate;
                found = true;
                break;
            }
        }
        if (!found) {
            fellBack = true;
            reason = QStringLiteral("the device is not attached");
        }
    }

    // Without a device of its own, the capture records whatever the default
    // is, now and later.
    m_followingDefault = !device || fellBack;
    // Stored before the worker starts, so followDefault compares against the device just chosen.
    m_recordingID = chosen.id();

    auto waker = std::make_shared<Waker>();
    // The worker writes the result before it fires the waker, so the dereference after the await
    // always finds a value.
    auto result = std::make_shared<std::optional<AudioCaptureStartResult>>();
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, chosen, defaultInput, fellBack, reason, onSamples = std::move(onSamples), waker,
         result]() mutable {
            result->emplace(worker->start(chosen, defaultInput, fellBack, reason, std::move(onSamples)));
            waker->fire(true);
        },
        Qt::QueuedConnection);
    WakerAwaiter awaiter(waker);
    co_await awaiter;
    AudioCaptureStartResult outcome = std::move(**result);
    // A failed start records nothing, so later default changes must not try to switch it.
    if (!outcome.ok())
        m_followingDefault = false;
    co_return outcome;
}

QCoro::Task<void> QtAudioCapture::stop()
{
    // Cleared first so that no default change queues a switch for a capture that is stopping.
    m_followingDefault = false;
    auto waker = std::make_shared<Waker>();
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, waker] {
            worker->stop();
            waker->fire(true);
        },
        Qt::QueuedConnection);
    WakerAwaiter awaiter(waker);
    co_await awaiter;
}

} // namespace solvane
