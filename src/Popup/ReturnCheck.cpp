#include "Popup/ReturnCheck.h"

#include "Popup/PasswordLike.h"

namespace solvane {

namespace {

// How long `later` came after `earlier` on the server's wrapping clock.
qint64 after(quint32 later, quint32 earlier)
{
    return qint32(later - earlier);
}

} // namespace

ReturnCheck::Seen ReturnCheck::seen(std::optional<quint32> pressedAt, const Showing &showing) const
{
    // Handed over from the keyboard hold: typed before the pill had the keyboard.
    if (!pressedAt)
        return Seen::no;
    if (!showing.known)
        return Seen::unknown;
    // Not on the screen (or not yet seen there).
    if (!showing.since)
        return Seen::no;
    const std::optional<quint32> began = m_runBegan ? m_runBegan(*pressedAt) : std::nullopt;
    if (!began)
        return Seen::unknown;
    return after(*began, *showing.since) >= seeingTime.count() ? Seen::yes : Seen::no;
}

void ReturnCheck::markAs(Hold why)
{
    // Typed blind outweighs a time not told.
    if (!m_mark || why == Hold::typedAhead)
        m_mark = why;
}

void ReturnCheck::keyTyped(std::optional<quint32> pressedAt, const Showing &showing)
{
    const Seen s = seen(pressedAt, showing);
    if (s != Seen::yes)
        markAs(s == Seen::no ? Hold::typedAhead : Hold::notSent);
}

void ReturnCheck::emptied()
{
    m_mark.reset();
    m_held.reset();
}

void ReturnCheck::restore(std::optional<Hold> mark)
{
    m_mark.reset();
    m_held.reset();
    if (!mark)
        return;
    if (*mark == Hold::passwordLike)
        m_held = mark;
    else
        markAs(*mark);
    if (m_mark)
        m_held = m_mark;
}

bool ReturnCheck::returnReaches(std::optional<quint32> pressedAt, bool withControl, bool holdsText,
                                const Showing &showing)
{
    // Control+Return is a chord of its own, pressed on purpose: typing a
    // password blind never ends with it. Only one pressed here counts.
    if (pressedAt && withControl)
        return true;
    const Seen s = seen(pressedAt, showing);
    if (s != Seen::yes) {
        // Pressed blind, or when cannot be told: what the field holds was
        // typed so too, or was there before (a request offered again).
        if (holdsText || m_mark) {
            markAs(s == Seen::unknown ? Hold::notSent : Hold::typedAhead);
            if (!m_held || *m_held != Hold::passwordLike)
                m_held = m_mark;
        }
        return false;
    }
    if (m_mark) {
        if (!m_held || *m_held != Hold::passwordLike)
            m_held = m_mark;
        return false;
    }
    return true;
}

std::optional<ReturnCheck::Hold> ReturnCheck::submitted(const QString &text, bool deliberate)
{
    if (deliberate) {
        m_held.reset();
        return std::nullopt;
    }
    if (m_mark) {
        if (!m_held || *m_held != Hold::passwordLike)
            m_held = m_mark;
        return m_held;
    }
    if (looksLikePassword(text)) {
        m_held = Hold::passwordLike;
        return m_held;
    }
    m_held.reset();
    return std::nullopt;
}

std::optional<ReturnCheck::Hold> ReturnCheck::markOf(const QString &text) const
{
    if (m_mark)
        return m_mark;
    if (looksLikePassword(text))
        return Hold::passwordLike;
    return std::nullopt;
}

void ReturnCheck::reset()
{
    m_mark.reset();
    m_held.reset();
}

} // namespace solvane
