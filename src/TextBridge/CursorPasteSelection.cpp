/*
 * Finds a Tk widget holding the primary selection and cuts that selection before a paste. isHeldBy
 * checks owner, TK_WINDOW target and text, each read bounded by readTimeout; cut posts Control+X
 * and polls clipboard and primary selection until the outcome shows.
 */
#include "TextBridge/CursorPasteSelection.h"

namespace solvane {

QCoro::Task<bool> CursorPasteSelection::isHeldBy(std::shared_ptr<Pasteboard> primary, quint32 window)
{
    // A null board or window 0 ends the check before any read.
    if (!primary || window == 0)
        co_return false;
    if (!co_await primary->isOwnedByProcessOf(window, readTimeout))
        co_return false;
    const QStringList types = co_await primary->types(readTimeout);
    if (!types.contains(tkWindowTarget()))
        co_return false;
    const std::optional<QString> text = co_await primary->readString(readTimeout);
    co_return text && !text->isEmpty();
}

QCoro::Task<CursorPasteSelection::Cut> CursorPasteSelection::cut(std::shared_ptr<Pasteboard> clipboard,
                                                                 std::shared_ptr<Pasteboard> primary,
                                                                 std::shared_ptr<KeyEvents> keys,
                                                                 std::shared_ptr<Clock> clock, CancellationToken token)
{
    // Taken before the key is posted, so only a change after the cut counts as copied.
    const quint64 count = clipboard->changeCount();
    auto posted = co_await keys->post(KeyChord::cut(), token);
    if (!posted.ok())
        co_return posted.error() == KeyEventError::cancelled ? Cut::cancelled : Cut::notPosted;
    const TimePoint deadline = clock->now() + cutTimeout;
    // The widget takes the clipboard with the text it cut, then serves no
    // selection: both are read, the second only once the first is seen.
    bool copied = false;
    // Polled every 10 ms for up to 1000 ms, so about 100 rounds; once copied is true it stays so,
    // and only the primary read repeats.
    for (;;) {
        if (!copied)
            copied = clipboard->changeCount() > count;
        if (copied) {
            const std::optional<QString> selected = co_await primary->readString(readTimeout);
            // Checked after the read, which is given no token, so a cancel during it still ends
            // the cut as cancelled.
            if (token.isCancelled())
                co_return Cut::cancelled;
            if (!selected || selected->isEmpty())
                co_return Cut::gone;
        }
        if (clock->now() >= deadline)
            co_return copied ? Cut::kept : Cut::unseen;
        if (!co_await clock->sleep(pollInterval, token))
            co_return Cut::cancelled;
    }
}

} // namespace solvane
