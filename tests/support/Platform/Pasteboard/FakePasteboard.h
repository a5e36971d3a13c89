#pragma once

#include "Platform/Pasteboard/Pasteboard.h"

namespace solvane {

// A pasteboard in memory. A test plays the other applications: setContent()
// as another owner, readOffer() as the target asking for offered text.
class FakePasteboard final : public Pasteboard
{
public:
    quint64 changeCount() const override { return m_changeCount; }
    QCoro::Task<QStringList> types(Duration timeout = defaultTimeout) override;
    QCoro::Task<PasteboardContent> snapshot(Duration timeout = defaultTimeout) override;
    QCoro::Task<std::optional<QString>> readString(Duration timeout = defaultTimeout) override;
    QCoro::Task<QList<QUrl>> readFileUrls(Duration timeout = defaultTimeout) override;
    void write(const PasteboardContent &content) override;
    void clear() override;
    using Pasteboard::offer;
    std::shared_ptr<PasteOffer> offer(const PasteboardContent &content, std::optional<quint32> consumerWindow) override;
    QCoro::Task<bool> isOwnedByProcessOf(quint32 window, Duration timeout = defaultTimeout) override;
    QCoro::Task<std::optional<quint32>> ownerTimestamp(Duration timeout = defaultTimeout) override;
    std::optional<quint32> ownerChangedAt() const override { return m_ownerWindow != 0 ? m_changedAt : std::nullopt; }

    // Another application takes the selection with `content`; `ownerWindow`
    // names a window of that application's client (0: a client the test
    // does not name).
    // `ownerTime`: the server time the owner says it took the selection at;
    // `changedAt`: the server time the change of owner was reported at.
    void setContent(const PasteboardContent &content, quint32 ownerWindow = 0, std::optional<quint32> ownerTime = {},
                    std::optional<quint32> changedAt = {});
    // What the selection holds now (an offer shows as its plain text).
    PasteboardContent content() const;
    // The current offer, if the selection holds one.
    std::shared_ptr<PasteOffer> currentOffer() const { return m_offer; }
    std::optional<quint32> offerConsumerWindow() const { return m_offerConsumer; }
    // The target (or, with `fromConsumer` false, another client) asks for
    // the offered text; returns it, or nothing without an offer.
    std::optional<QString> readOffer(bool fromConsumer = true);
    // The target asks for the types offered, and has the answer.
    void readOfferTypes();

    int writeCount() const { return m_writes; }

    // Another owner's content (set by setContent()) takes `latency` to read
    // whole: a snapshot asked with a shorter timeout reads none of it.
    void setOwnerLatency(Duration latency) { m_ownerLatency = latency; }

private:
    quint64 m_changeCount = 0;
    quint32 m_ownerWindow = 0;
    std::optional<quint32> m_ownerTime;
    std::optional<quint32> m_changedAt;
    PasteboardContent m_content;
    std::shared_ptr<PasteOffer> m_offer;
    std::optional<quint32> m_offerConsumer;
    int m_writes = 0;
    bool m_foreign = false;
    Duration m_ownerLatency = Duration::zero();
};

} // namespace solvane
