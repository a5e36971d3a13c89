#pragma once

#include "Foundation/Clock.h"
#include "Platform/Pasteboard/PasteOffer.h"
#include "Platform/Pasteboard/PasteboardContent.h"

#include <QList>
#include <QUrl>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// One desktop selection (the clipboard, or the primary selection of
// terminals). Reads ask the current owner and are bounded by a timeout; an
// owner that does not answer gives nothing. Writes make this process the
// owner, which then serves the data for as long as it owns the selection.
class Pasteboard
{
public:
    static constexpr Duration defaultTimeout = std::chrono::milliseconds(500);

    virtual ~Pasteboard() = default;

    // Moves each time the selection gets a new owner or new content,
    // including our own writes. Callable from any thread.
    virtual quint64 changeCount() const = 0;

    // The types the current owner offers (without meta targets); empty when
    // the selection has no owner.
    virtual QCoro::Task<QStringList> types(Duration timeout = defaultTimeout) = 0;

    // Every type with its data, all within `timeout`; types the owner fails
    // to deliver by then are left out.
    virtual QCoro::Task<PasteboardContent> snapshot(Duration timeout = defaultTimeout) = 0;

    // The plain text, if the owner offers one.
    virtual QCoro::Task<std::optional<QString>> readString(Duration timeout = defaultTimeout) = 0;

    // The files offered as a list of URLs (empty when none).
    virtual QCoro::Task<QList<QUrl>> readFileUrls(Duration timeout = defaultTimeout) = 0;

    // Takes the selection and serves `content`; empty content clears it.
    virtual void write(const PasteboardContent &content) = 0;
    void writeString(const QString &text) { write(PasteboardContent::fromText(text)); }

    // Leaves the selection without content (gives it up when we own it).
    virtual void clear() = 0;

    // Takes the selection offering `content` (text, and any marks such as
    // the secret hint), handed over on request. With `consumerWindow` (an X
    // window id of the target application), only requests for the text from
    // that window's process count as consumption: its client (the X
    // connection that made the window), or another client of the same
    // process on this computer (some terminals read a paste over a
    // connection of their own); without it, any request for the text does.
    virtual std::shared_ptr<PasteOffer> offer(const PasteboardContent &content,
                                              std::optional<quint32> consumerWindow) = 0;
    std::shared_ptr<PasteOffer> offer(const QString &text, std::optional<quint32> consumerWindow)
    {
        return offer(PasteboardContent::fromText(text), consumerWindow);
    }

    // Whether the selection's current owner is the process that shows
    // `window`: the client (the X connection) that owns it, or another
    // client of the same process on this computer (some terminals serve
    // their selections over a connection of their own). False when the
    // selection has no owner or the question cannot be answered in time.
    virtual QCoro::Task<bool> isOwnedByProcessOf(quint32 window, Duration timeout = defaultTimeout) = 0;

    // The server time (X timestamp) at which the current owner took the
    // selection, as the owner tells it; none without an owner, an answer
    // in time, or a time at all (an owner that took it with "current time").
    virtual QCoro::Task<std::optional<quint32>> ownerTimestamp(Duration timeout = defaultTimeout) = 0;

    // The server time (X timestamp) at which another client last took the
    // selection, as the server reported the change (for owners that do not
    // tell their own time); none when the selection has no other owner or
    // no change was seen since this object started. Callable from any thread.
    virtual std::optional<quint32> ownerChangedAt() const = 0;
};

} // namespace solvane
