/*
 * In-memory pasteboard holding one of three things: content written by the program, a PasteOffer,
 * or foreign content the test sets as another owner. write(), offer() and setContent() each bump
 * the change count and replace the other two states. content() is the view the reads go through,
 * showing an offer as its UTF8_STRING text. Owner window and times are kept only through
 * setContent().
 */
#include "Platform/Pasteboard/FakePasteboard.h"

namespace solvane {

QCoro::Task<QStringList> FakePasteboard::types(Duration)
{
    co_return content().types();
}

QCoro::Task<PasteboardContent> FakePasteboard::snapshot(Duration timeout)
{
    // Only foreign content is slow: with a latency of 200, a snapshot asked with a timeout of 50
    // returns nothing.
    if (m_foreign && timeout < m_ownerLatency)
        co_return PasteboardContent{};
    co_return content();
}

QCoro::Task<std::optional<QString>> FakePasteboard::readString(Duration)
{
    co_return content().text();
}

QCoro::Task<QList<QUrl>> FakePasteboard::readFileUrls(Duration)
{
    QList<QUrl> urls;
    const auto current = content();
    if (const auto *data = current.data(QStringLiteral("text/uri-list"))) {
        // One URL per line; blank lines and lines starting with '#' are skipped.
        for (const auto &line : data->split('\n')) {
            const auto trimmed = line.trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
                urls << QUrl(QString::fromUtf8(trimmed));
        }
    }
    co_return urls;
}

void FakePasteboard::write(const PasteboardContent &content)
{
    m_foreign = false;
    m_ownerWindow = 0;
    ++m_writes;
    ++m_changeCount;
    // Writing drops any outstanding offer and its consumer window.
    m_offer.reset();
    m_offerConsumer.reset();
    m_content = content;
}

void FakePasteboard::clear()
{
    write({});
}

std::shared_ptr<PasteOffer> FakePasteboard::offer(const PasteboardContent &content, std::optional<quint32> consumerWindow)
{
    m_foreign = false;
    m_ownerWindow = 0;
    // An offer counts as a write but empties m_content; the offered text shows only through
    // content().
    ++m_writes;
    ++m_changeCount;
    m_content = {};
    m_offer = std::make_shared<PasteOffer>(content);
    m_offerConsumer = consumerWindow;
    return m_offer;
}

void FakePasteboard::setContent(const PasteboardContent &content, quint32 ownerWindow, std::optional<quint32> ownerTime,
                                std::optional<quint32> changedAt)
{
    m_foreign = true;
    m_changedAt = changedAt;
    m_ownerWindow = ownerWindow;
    m_ownerTime = ownerTime;
    ++m_changeCount;
    m_offer.reset();
    m_offerConsumer.reset();
    m_content = content;
}

QCoro::Task<std::optional<quint32>> FakePasteboard::ownerTimestamp(Duration)
{
    // Reported only for a named owner window; write(), offer() and setContent() without a window
    // leave it 0.
    co_return m_ownerWindow != 0 ? m_ownerTime : std::nullopt;
}

QCoro::Task<bool> FakePasteboard::isOwnedByProcessOf(quint32 window, Duration)
{
    // Window 0 never matches, even when no owner window is set.
    co_return window != 0 && m_ownerWindow == window;
}

PasteboardContent FakePasteboard::content() const
{
    if (m_offer) {
        PasteboardContent offered;
        offered.set(QStringLiteral("UTF8_STRING"), m_offer->text().toUtf8());
        return offered;
    }
    return m_content;
}

std::optional<QString> FakePasteboard::readOffer(bool fromConsumer)
{
    if (!m_offer)
        return std::nullopt;
    // The consumer's read marks the offer consumed, while any other client's read is only noted as
    // ignored; both get the text.
    if (fromConsumer)
        m_offer->markConsumed();
    else
        m_offer->noteIgnoredRequest();
    return m_offer->text();
}

void FakePasteboard::readOfferTypes()
{
    if (m_offer)
        m_offer->markTypesServed();
}

} // namespace solvane
