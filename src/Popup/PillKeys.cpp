#include "Popup/PillKeys.h"

#include "Foundation/Log.h"

#include <QKeyEvent>
#include <vector>

namespace solvane {

bool PillKeys::keyPressed(const PopupDesktop::TypedKey &key, bool holdsText)
{
    const ReturnCheck::Showing now = m_showing();
    bool reaches = true;
    if (key.isReturn) {
        const ReturnCheck::Seen seen =
            key.withControl && key.at ? ReturnCheck::Seen::yes : m_check.seen(key.at, now);
        reaches = m_check.returnReaches(key.at, key.withControl, holdsText, now);
        // When, not what: how long after the pill showed the press came, and
        // its run of typing began after the pill showed and the keyboard came.
        const qint64 since = key.at && now.since ? qint64(qint32(*key.at - *now.since)) : qint64(-1);
        const std::optional<quint32> began = key.at ? m_check.runBegan(*key.at) : std::nullopt;
        const auto offset = [&](std::optional<quint32> from) {
            return began && from ? QString::number(qint32(*began - *from)) : QStringLiteral("?");
        };
        Log(QStringLiteral("popup")).notice(
            QStringLiteral("a %1Return %2 %3 ms after the pill showed, its run begun %4 ms after it and %5 ms after the keyboard came (%6): %7")
                .arg(key.withControl ? QStringLiteral("Ctrl+") : QString())
                .arg(!key.at ? QStringLiteral("handed over") : QStringLiteral("pressed"))
                .arg(now.known ? QString::number(since) : QStringLiteral("(not known)"))
                .arg(offset(now.since), offset(now.arrived))
                .arg(seen == ReturnCheck::Seen::yes  ? QStringLiteral("typed at the pill")
                     : seen == ReturnCheck::Seen::no ? QStringLiteral("typed before it could be seen")
                                                     : QStringLiteral("when not known"))
                .arg(reaches ? QStringLiteral("reaches it") : QStringLiteral("dropped")));
    }
    // Its time, for when the field takes it.
    if (reaches) {
        auto &times = m_pressTimes[key.code];
        times.push_back(Press{key.at, m_clock->now()});
        while (times.size() > 64)
            times.pop_front();
    }
    // Handed over from the keyboard hold: typed before the pill had the
    // keyboard. Keys typed here are judged as the field takes them.
    if (!key.isReturn && !key.at)
        m_check.keyTyped(std::nullopt, now);
    return reaches;
}

std::optional<quint32> PillKeys::keyTime(const QKeyEvent &key)
{
    // The toolkit may hand a key on without the display's time (through an
    // input method, as a copy): the time the display stamped on the press
    // of that key, in the order they came. One never seen there, and with
    // no time, was typed when cannot be told.
    const auto it = m_pressTimes.find(key.nativeScanCode());
    if (it != m_pressTimes.end() && !it->empty()) {
        const std::optional<quint32> at = it->front().at;
        it->pop_front();
        return at;
    }
    return key.timestamp() ? std::optional<quint32>(quint32(key.timestamp())) : std::optional<quint32>(0);
}

void PillKeys::fieldKey(const QKeyEvent &key)
{
    const int code = key.key();
    if (code == Qt::Key_Return || code == Qt::Key_Enter) {
        m_returnAt = keyTime(key);
        return;
    }
    // Every press the field takes uses up its time, so that a later key of
    // the same code is not judged by it.
    const std::optional<quint32> at = keyTime(key);
    // Only what puts characters in the field marks it: a stray key that
    // writes nothing leaves nothing typed blind. A key that writes through
    // a shortcut (a paste) is judged when its text comes in.
    const QString text = key.text();
    const bool writes = !text.isEmpty() && text.at(0).isPrint();
    m_fieldPress = FieldPress{writes, at};
    if (writes)
        judgeTyped(at);
}

void PillKeys::judgeTyped(std::optional<quint32> at)
{
    const auto was = m_check.mark();
    const ReturnCheck::Showing now = m_showing();
    m_check.keyTyped(at, now);
    if (const auto mark = m_check.mark(); mark && mark != was) {
        // When, not what.
        Log(QStringLiteral("popup")).notice(
            QStringLiteral("a key typed %1 ms after the pill showed marks the request: %2")
                .arg(at && now.known && now.since ? QString::number(qint32(*at - *now.since))
                                                  : QStringLiteral("(not known)"))
                .arg(*mark == ReturnCheck::Hold::typedAhead ? QStringLiteral("typed before it could be seen")
                                                            : QStringLiteral("when not known")));
    }
}

void PillKeys::fieldEdited(const QString &before, const QString &after)
{
    const std::optional<FieldPress> press = std::exchange(m_fieldPress, std::nullopt);
    // Only text that comes in counts; what the user deletes leaves nothing.
    qsizetype same = 0;
    while (same < before.size() && same < after.size() && before.at(same) == after.at(same))
        ++same;
    qsizetype sameAtEnd = 0;
    while (sameAtEnd < before.size() - same && sameAtEnd < after.size() - same
           && before.at(before.size() - 1 - sameAtEnd) == after.at(after.size() - 1 - sameAtEnd))
        ++sameAtEnd;
    if (after.size() - same - sameAtEnd <= 0)
        return;
    if (press && press->judged)
        return;
    // Text no judged key press wrote: an input method's (composed from keys
    // the field never saw as such), a paste, a drop. Judged by the paste
    // key's press and the presses that reached the pill's window unclaimed
    // in that moment; older ones were for something else. With none, when
    // it was typed cannot be told.
    std::vector<std::optional<quint32>> presses;
    if (press)
        presses.push_back(press->at);
    const TimePoint now = m_clock->now();
    for (auto &times : m_pressTimes) {
        for (const Press &p : times) {
            if (now - p.came < textKeysMoment)
                presses.push_back(p.at);
        }
        times.clear();
    }
    if (presses.empty()) {
        Log(QStringLiteral("popup")).notice("text came into the pill with no key press for it: it marks the request");
        m_check.textUnjudged();
    }
    for (const std::optional<quint32> at : presses)
        judgeTyped(at);
}

void PillKeys::reset()
{
    m_returnAt.reset();
    m_pressTimes.clear();
    m_fieldPress.reset();
}

} // namespace solvane
