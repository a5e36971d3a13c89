#pragma once

#include "Platform/Pasteboard/PasteboardContent.h"

#include <QString>
#include <atomic>
#include <optional>

namespace solvane {

// Text offered on the selection and not handed over until a reader asks for
// it. Records whether the intended reader asked for the text itself (a query
// of the offered types does not count, nor a read of another type such as a
// secret mark, nor a read by any other client such as a clipboard manager,
// nor a read the reader made as it saw the owner change: one that carries a
// server time no later than the offer's taking of the selection).
// Read from any thread.
class PasteOffer
{
public:
    // `content`: the text in its text types, and any marks that go with it.
    explicit PasteOffer(PasteboardContent content)
        : m_content(std::move(content))
    {
        for (const QString &type : PasteboardContent::textTypes()) {
            if (const QByteArray *data = m_content.data(type)) {
                m_text = type == QLatin1String("STRING") ? QString::fromLatin1(*data) : QString::fromUtf8(*data);
                break;
            }
        }
    }

    const QString &text() const { return m_text; }
    const PasteboardContent &content() const { return m_content; }
    bool isConsumed() const { return m_consumed.load(); }
    // Whether the intended reader was handed the list of types offered,
    // and the server has passed the answer on before anything we send
    // after this reads true. An application that enables its paste only
    // once it knows what the clipboard holds asks for that list at each
    // change of owner, and drops a paste chord that comes before it.
    bool typesServed() const { return m_typesServed.load(); }
    // Data requests by other clients, which did not count.
    int ignoredRequests() const { return m_ignored.load(); }
    // Reads of the text made with a server time no later than the offer's
    // taking of the selection: a reader that looks at each new owner (Qt
    // applications that watch the clipboard do so with the time of the
    // owner-change notice). They did not count: a paste key sent after the
    // server's clock moved past that time is read with a later one.
    int readsAsOwnerChanged() const { return m_readsAsOwnerChanged.load(); }

    // The server time at which the offer took the selection, once the
    // server told it; none before, or where it is never told.
    std::optional<quint32> ownedSince() const
    {
        const quint64 since = m_ownedSince.load();
        return (since >> 32) ? std::optional<quint32>(quint32(since)) : std::nullopt;
    }
    // Whether that time is still to be told: a paste key waits for it, so
    // that its own reads come with a later time.
    bool ownedSinceDue() const { return m_ownedSinceExpected.load() && !ownedSince(); }
    // Whether a read of the text made with server time `time` (0: "current
    // time", which tells nothing) was made as the owner changed.
    bool readAsOwnerChanged(quint32 time) const
    {
        if (m_everyReadCounts.load())
            return false;
        const std::optional<quint32> since = ownedSince();
        // Server time wraps around: compare the signed difference.
        return time != 0 && since && qint32(time - *since) <= 0;
    }

    void markConsumed() { m_consumed.store(true); }
    void markTypesServed() { m_typesServed.store(true); }
    void noteIgnoredRequest() { m_ignored.fetch_add(1); }
    void noteReadAsOwnerChanged()
    {
        m_readsAsOwnerChanged.fetch_add(1);
        if (m_keySent.load())
            m_readAsOwnerChangedAfterKey.store(true);
    }
    // A reader that pastes with the time its owner took the selection
    // (GTK 4): each of its reads counts, whatever its time.
    void countEveryRead() { m_everyReadCounts.store(true); }
    // The paste key is about to go.
    void markKeySent() { m_keySent.store(true); }
    // Whether a read made with the owner-change time came after the key:
    // it may be the paste of a reader that pastes with that time.
    bool readAsOwnerChangedAfterKey() const { return m_readAsOwnerChangedAfterKey.load(); }
    void expectOwnedSince() { m_ownedSinceExpected.store(true); }
    void markOwnedSince(quint32 time) { m_ownedSince.store((quint64(1) << 32) | time); }

private:
    const PasteboardContent m_content;
    QString m_text;
    std::atomic<bool> m_consumed{false};
    std::atomic<bool> m_typesServed{false};
    std::atomic<int> m_ignored{0};
    std::atomic<int> m_readsAsOwnerChanged{0};
    std::atomic<bool> m_ownedSinceExpected{false};
    std::atomic<bool> m_everyReadCounts{false};
    std::atomic<bool> m_keySent{false};
    std::atomic<bool> m_readAsOwnerChangedAfterKey{false};
    // The server time, with one bit above it saying whether it is known.
    std::atomic<quint64> m_ownedSince{0};
};

} // namespace solvane
