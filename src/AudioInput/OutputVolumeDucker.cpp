/*
 * Lowers and later restores the default output volume, keeping a record of the lowering in the
 * user defaults so that a restore can also run in a later process. duck() and restore() each take
 * a turn first: takeTurn() chains every call onto the Waker of the call before it, and the Turn
 * held until the call's work ends fires its own Waker, releasing the next call. The record holds
 * the device UID, the volume before and after lowering, and the per-channel volumes, and
 * restoreNow() reads it back through the parsers here.
 */
#include "AudioInput/OutputVolumeDucker.h"

#include "Foundation/Waker.h"

#include <QVariantList>
#include <cmath>

namespace solvane {

namespace {

const QString uidField = QStringLiteral("uid");
const QString originalField = QStringLiteral("original");
const QString duckedField = QStringLiteral("ducked");
// The exact per-channel volumes before ducking, so a restore gives back the
// balance and any level above 100 % unchanged.
const QString originalChannelsField = QStringLiteral("originalChannels");

// Reads a numeric field whatever numeric type the stored record came back with; a missing key, a
// string or a bool gives nothing, and the restore then gives up.
std::optional<float> numberField(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toFloat();
    default:
        return std::nullopt;
    }
}

// The saved channel volumes, or nothing when the list is missing or empty or holds any string,
// negative or over-32-bit item; one bad item discards the whole list, and the restore falls back
// to the single volume.
std::optional<std::vector<quint32>> channelsField(const QVariantMap &record)
{
    const QVariant value = record.value(originalChannelsField);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    std::vector<quint32> channels;
    for (const QVariant &item : value.toList()) {
        bool ok = false;
        const qlonglong v = item.toLongLong(&ok);
        if (!ok || v < 0 || v > 0xFFFFFFFFll || item.typeId() == QMetaType::QString)
            return std::nullopt;
        channels.push_back(quint32(v));
    }
    if (channels.empty())
        return std::nullopt;
    return channels;
}

QVariantMap makeRecord(const OutputVolumeState &state, float ducked)
{
    QVariantList channels;
    for (quint32 v : state.channelVolumes)
        channels.append(qlonglong(v));
    return {{uidField, state.uid},
            {originalField, double(state.volume)},
            {duckedField, double(ducked)},
            {originalChannelsField, channels}};
}

} // namespace

class OutputVolumeDucker::Turn
{
public:
    explicit Turn(std::shared_ptr<Waker> done) : m_done(std::move(done)) {}
    // Releases the next queued operation when the owning call drops its Turn.
    ~Turn() { m_done->fire(true); }

private:
    std::shared_ptr<Waker> m_done;
};

OutputVolumeDucker::OutputVolumeDucker(std::shared_ptr<OutputVolumeControlling> output,
                                       std::shared_ptr<UserDefaults> defaults)
    : m_output(std::move(output)), m_defaults(std::move(defaults))
{
}

QCoro::Task<std::shared_ptr<OutputVolumeDucker::Turn>> OutputVolumeDucker::takeTurn()
{
    // The new Waker becomes the one the next call waits on before this call has finished waiting,
    // so calls line up in call order.
    auto previous = std::exchange(m_lastTurn, std::make_shared<Waker>());
    auto turn = std::make_shared<Turn>(m_lastTurn);
    if (previous) {
        WakerAwaiter awaiter(previous);
        co_await awaiter;
    }
    co_return turn;
}

QCoro::Task<void> OutputVolumeDucker::duck()
{
    // Held until duckNow() ends, so the next operation starts only after it.
    auto turn = co_await takeTurn();
    co_await duckNow();
}

QCoro::Task<void> OutputVolumeDucker::restore()
{
    auto turn = co_await takeTurn();
    co_await restoreNow();
}

QCoro::Task<void> OutputVolumeDucker::duckNow()
{
    if (m_defaults->dictionary(recordKey))
        co_return; // already lowered, by this run or one that never restored
    // After these copies, only locals are used across the suspensions below.
    auto output = m_output;
    auto defaults = m_defaults;
    const std::optional<OutputVolumeState> current = co_await output->defaultOutput();
    if (!current || current->volume <= 0)
        co_return;
    // For example, a volume of 0.8 becomes 0.24.
    const float lowered = duckFactor * current->volume;
    // Written before the volume changes, so a crash between the two steps still leaves a record
    // for the next restore.
    defaults->setDictionary(recordKey, makeRecord(*current, lowered));
    co_await output->setVolume(lowered, current->uid);
    // Keep what the device really took, so the restore check matches it.
    if (const auto after = co_await output->volume(current->uid))
        defaults->setDictionary(recordKey, makeRecord(*current, after->volume));
}

QCoro::Task<void> OutputVolumeDucker::restoreNow()
{
    const std::optional<QVariantMap> record = m_defaults->dictionary(recordKey);
    if (!record)
        co_return;
    // Dropped before anything else, so a damaged or unusable record is discarded and never
    // retried.
    m_defaults->remove(recordKey);
    const QVariant uidValue = record->value(uidField);
    const std::optional<float> original = numberField(*record, originalField);
    const std::optional<float> ducked = numberField(*record, duckedField);
    if (uidValue.typeId() != QMetaType::QString || !original || !ducked)
        co_return;
    const QString uid = uidValue.toString();
    auto output = m_output;
    const std::optional<OutputVolumeState> current = co_await output->volume(uid);
    // With a ducked volume of 0.24, a device now at 0.245 is restored, and one at 0.5 is left
    // alone.
    if (!current || std::fabs(current->volume - *ducked) >= restoreTolerance)
        co_return; // the user changed it meanwhile, or the device is gone
    const auto channels = channelsField(*record);
    // Channel volumes are used only when the device still has as many channels; otherwise the
    // single saved volume is used.
    if (channels && channels->size() == current->channelVolumes.size())
        co_await output->setChannelVolumes(*channels, uid);
    else
        co_await output->setVolume(*original, uid);
}

} // namespace solvane
