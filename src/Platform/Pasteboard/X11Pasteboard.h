#pragma once

#include "Platform/Pasteboard/Pasteboard.h"

#include <QByteArray>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace solvane {

class XcbConnection;
class Waker;

// A desktop selection over X11: the change count follows XFixes owner
// events, reads convert the selection into a property of our own window
// (incremental transfers included), and writes make our window the owner
// and answer the readers' requests from the event thread.
class X11Pasteboard final : public Pasteboard
{
public:
    enum class Selection { clipboard, primary };

    // `maxPropertyBytes`: the most written into one property; larger data
    // goes in pieces of this size. 0: what the server takes, at most 1 MiB
    // (sent in 256 KiB pieces).
    explicit X11Pasteboard(Selection selection = Selection::clipboard, qsizetype maxPropertyBytes = 0);
    ~X11Pasteboard() override;

    // False without a display.
    bool isValid() const;

    // Transfers that went in pieces since construction, for logs and tests.
    quint64 incrementalReads() const { return m_incrementalReads.load(); }
    quint64 incrementalSends() const { return m_incrementalSends.load(); }

    quint64 changeCount() const override { return m_changeCount.load(); }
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
    std::optional<quint32> ownerChangedAt() const override;

private:
    struct PendingRead;

    // Asks the owner for `target`; the data, or none when refused or too late.
    QCoro::Task<std::optional<QByteArray>> convert(const QString &target, Duration timeout);
    // What we serve while we own the selection (an offer as its text).
    std::optional<PasteboardContent> ownContent() const;
    void confirmOwner();
    void continueSending(quint32 requestor, quint32 property);
    void handleEvent(void *event);
    void serveRequest(const void *request);
    void finishRead(const std::shared_ptr<PendingRead> &read, bool ok);

    std::unique_ptr<XcbConnection> m_x;
    quint32 m_selection = 0;
    quint32 m_propertyBase = 0;
    int m_xfixesEventBase = -1;
    std::atomic<quint64> m_changeCount{0};
    // The server time of another client's last taking of the selection,
    // with one bit above it saying whether there is one.
    std::atomic<quint64> m_foreignOwnerSince{0};
    // Our takings of the selection whose owner-change notice has not come
    // yet: the offer's time is the one its own notice tells.
    std::atomic<int> m_ownNoticesDue{0};
    qsizetype m_incrementalThreshold = 1024 * 1024;
    qsizetype m_incrementalPiece = 256 * 1024;
    std::atomic<quint64> m_incrementalReads{0};
    std::atomic<quint64> m_incrementalSends{0};

    mutable std::mutex m_mutex; // guards everything below
    bool m_owned = false;
    PasteboardContent m_content;
    std::shared_ptr<PasteOffer> m_offer;
    // The window of the offer's intended reader.
    std::optional<quint32> m_consumerWindow;
    std::map<quint32, std::shared_ptr<PendingRead>> m_reads; // by property atom
    struct Sending
    {
        QByteArray data;
        qsizetype offset = 0;
        quint32 type = 0;
    };
    std::map<std::pair<quint32, quint32>, Sending> m_sending; // by (requestor, property)
    quint32 m_nextRead = 0;
    // The other owner's types as last asked, with the change count they
    // were asked at: while the count stands, the owner and its content are
    // the same, and a read right after a look at the types (a copy's) needs
    // no second round trip.
    std::optional<std::pair<quint64, QStringList>> m_foreignTypes;
};

} // namespace solvane
