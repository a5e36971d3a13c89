/*
 * Runs one recognition session at a time. startSession() checks the locale, opens a decoder
 * utterance, starts a capture whose buffers go to the decoder and to a level meter, and subscribes
 * to device changes; stopSession() tears these down and waits for the decoder's final text.
 * Callbacks reach the object only through a weak pointer to the shared Life, whose self the
 * destructor clears, so none of them touch a destroyed recognizer. m_starting covers the
 * suspension while the input opens, and a stop or destruction during it leaves the cleanup to the
 * resuming start.
 */
#include "AudioInput/PocketSphinxRecognizer.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace solvane {

namespace {

// Makes "en_US" and "en-US" the same tag; letter case is left as given.
QString normalisedTag(QString tag)
{
    return tag.replace(QLatin1Char('_'), QLatin1Char('-'));
}

// False for the C locale and AnyLanguage, that is, when the tag named no language QLocale knows.
bool hasLanguage(const QLocale &locale)
{
    return locale.language() != QLocale::AnyLanguage && locale.language() != QLocale::C;
}

} // namespace

const Log &PocketSphinxRecognizer::log()
{
    static const Log instance(QStringLiteral("mic"));
    return instance;
}

PocketSphinxRecognizer::PocketSphinxRecognizer(std::shared_ptr<SpeechDecoder> decoder,
                                               std::shared_ptr<AudioCapture> capture,
                                               std::shared_ptr<AudioDeviceEnumerating> devices,
                                               std::shared_ptr<AudioDeviceChanges> deviceChanges)
    : m_decoder(std::move(decoder))
    , m_capture(std::move(capture))
    , m_devices(std::move(devices))
    , m_deviceChanges(std::move(deviceChanges))
    , m_life(std::make_shared<Life>(Life{this}))
{
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    // Any callback or resuming start that still holds Life now sees the object as gone.
    m_life->self = nullptr;
    // During a start, the resuming startSession() does the cleanup itself.
    if (m_session != 0 && !m_starting)
        stopSession(); // runs on without us: the microphone is released, the utterance dropped
}

std::optional<QString> PocketSphinxRecognizer::resolveLocale(const QString &preferred, const QStringList &installed)
{
    const QString wanted = normalisedTag(preferred);
    QStringList tags;
    for (const QString &tag : installed)
        tags.append(normalisedTag(tag));
    // An exact match comes first: "en_us" asked for with "en-US" installed gives "en-US", the
    // installed spelling.
    for (const QString &tag : tags) {
        if (tag.compare(wanted, Qt::CaseInsensitive) == 0)
            return tag;
    }
    const QLocale locale(wanted);
    if (wanted.isEmpty() || !hasLanguage(locale))
        return std::nullopt;
    // QLocale reads an unknown tag as the C locale; the language subtag must
    // match what was asked for, not what QLocale made of it.
    const QString language = wanted.section(QLatin1Char('-'), 0, 0).toLower();
    // Sorted so the language fallback is deterministic: "en-GB" asked for with "en-US" and "en-AU"
    // installed gives "en-AU".
    std::sort(tags.begin(), tags.end());
    for (const QString &tag : tags) {
        if (tag.section(QLatin1Char('-'), 0, 0).toLower() == language)
            return tag;
    }
    return std::nullopt;
}

std::optional<QString> PocketSphinxRecognizer::resolveLocale(const QString &preferred, bool) const
{
    // Every installed model recognises on this computer.
    return resolveLocale(preferred, m_decoder->installedLocales());
}

float PocketSphinxRecognizer::level(const qint16 *samples, qsizetype count)
{
    if (!samples || count <= 0)
        return 0;
    float sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Scaled to the range -1 to 1 before taking the root mean square.
        const float value = float(samples[i]) / 32768.0f;
        sum += value * value;
    }
    const float rms = std::sqrt(sum / float(count));
    if (!(rms > 0))
        return 0;
    // Maps -50 dB to 0 and -8 dB to 1: an rms of 0.01 (-40 dB) gives 10/42, about 0.24, and any
    // rms below about 0.0032 gives 0.
    return std::clamp((20.0f * std::log10(rms) + 50.0f) / 42.0f, 0.0f, 1.0f);
}

bool PocketSphinxRecognizer::inputIsGone() const
{
    if (!m_devices)
        return false;
    // A chosen device that opened counts as gone once its UID no longer resolves.
    if (m_recordingUID)
        return !m_devices->deviceID(*m_recordingUID).has_value();
    // When recording from the default, the input counts as gone only when inputs existed at the
    // start and none are left.
    return m_hadInputs && m_devices->inputDevices().empty();
}

QCoro::Task<Result<Unit, QString>> PocketSphinxRecognizer::startSession(QString locale, bool,
                                                                        std::optional<QString> inputDeviceUID,
                                                                        SpeechSessionHandlers handlers)
{
    using R = Result<Unit, QString>;
    const auto recognised = resolveLocale(locale, m_decoder->installedLocales());
    // Only an installed model for exactly this locale will do: "en-GB" with only "en-US" installed
    // resolves to "en-US" and is refused here.
    if (!recognised || recognised->compare(normalisedTag(locale), Qt::CaseInsensitive) != 0)
        co_return R(QStringLiteral("No recognizer for locale"));
    // A second start while one is suspended is refused rather than interleaved.
    if (m_starting)
        co_return R(QStringLiteral("a session is starting"));
    // Clears the old session's members at once; its capture stop and final decoding carry on
    // without being awaited.
    if (m_session != 0)
        stopSession();

    // Local copies, so the code after the suspension can still run if this object is destroyed
    // meanwhile.
    auto life = m_life;
    auto decoder = m_decoder;
    auto capture = m_capture;
    m_handlers = std::move(handlers);
    m_starting = true;
    m_recordingUID.reset();
    // Whether inputs existed when the session began; inputIsGone() needs this for the default
    // input.
    m_hadInputs = m_devices && !m_devices->inputDevices().empty();

    std::weak_ptr<Life> weak = life;
    // Both handlers go through the weak Life, so reports that arrive after destruction are
    // dropped.
    auto onPartial = [weak](const QString &text) {
        auto alive = weak.lock();
        if (alive && alive->self && alive->self->m_handlers.onPartial)
            alive->self->m_handlers.onPartial(text);
    };
    auto onError = [weak](const QString &description) {
        auto alive = weak.lock();
        if (!alive || !alive->self)
            return;
        // One failure, and no final after it.
        auto onError = std::exchange(alive->self->m_handlers.onError, nullptr);
        alive->self->m_handlers.onFinal = nullptr;
        alive->self->m_handlers.onPartial = nullptr;
        if (onError)
            onError(description);
    };
    // The decoder drops what it reports for any other utterance, so these
    // only ever reach the session they were made for.
    const quint64 session = decoder->begin(std::move(onPartial), std::move(onError));
    m_session = session;

    std::optional<AudioDeviceID> device;
    if (inputDeviceUID && m_devices)
        device = m_devices->deviceID(*inputDeviceUID); // unknown or default: the default input

    auto onLevel = m_handlers.onLevel;
    // Runs for each captured buffer without touching this object, so it stays harmless after
    // destruction.
    auto onSamples = [decoder, session, onLevel](const qint16 *samples, qsizetype count) {
        decoder->feed(session, samples, count);
        if (onLevel)
            onLevel(level(samples, count));
    };
    const AudioCaptureStartResult started = co_await capture->start(device, onSamples);

    // Only a stop or a newer start changes m_session, so a mismatch means this start was
    // overtaken.
    if (!life->self || m_session != session) {
        // Stopped (or dropped) while the input opened: release it again.
        if (started.ok())
            co_await capture->stop();
        decoder->cancel(session);
        // The flag is reset only on an object that still exists.
        if (life->self)
            m_starting = false;
        co_return R(QStringLiteral("the session was stopped while starting"));
    }
    m_starting = false;
    // The capture failed to open: the utterance is cancelled and the session forgotten, so no stop
    // is needed.
    if (!started) {
        decoder->cancel(session);
        m_session = 0;
        m_handlers = {};
        co_return R(started.error());
    }
    m_capturing = true;
    // After a fallback, m_recordingUID stays unset, so losing the device is judged by the
    // default-input rule.
    if (device && started->fellBackToDefault) {
        log().error("PocketSphinxRecognizer: could not open input {} — {}; recording from the default input",
                    QString::fromUtf8(device->value), started->fallbackReason);
    } else if (device) {
        m_recordingUID = inputDeviceUID;
    }
    if (m_deviceChanges) {
        // Ignored once the recognizer is gone or another session has begun.
        m_deviceSubscription = m_deviceChanges->subscribe([weak, session] {
            auto alive = weak.lock();
            if (!alive || !alive->self || alive->self->m_session != session)
                return;
            PocketSphinxRecognizer *self = alive->self;
            if (self->inputIsGone() && self->m_handlers.onUnavailable)
                self->m_handlers.onUnavailable();
        });
    }
    co_return R(Unit{});
}

QCoro::Task<std::optional<QString>> PocketSphinxRecognizer::stopSession()
{
    // Everything about the session is cleared synchronously, before the first suspension.
    const quint64 session = std::exchange(m_session, 0);
    m_handlers = {};
    m_deviceSubscription.reset();
    m_recordingUID.reset();
    // Either nothing is running or a start is suspended; either way nothing else is done here.
    if (session == 0 || m_starting) // a start in progress sees the change and undoes itself
        co_return std::nullopt;
    // Only a capture that opened is stopped.
    const bool capturing = std::exchange(m_capturing, false);
    auto capture = m_capture;
    auto decoder = m_decoder;
    // From here on nothing of this object is touched: it may be gone.
    if (capturing)
        co_await capture->stop();
    const auto final = co_await decoder->end(session);
    // A decoder error, a timed-out end included, gives no transcript instead of an error.
    if (!final)
        co_return std::nullopt;
    co_return final.value();
}

} // namespace solvane
