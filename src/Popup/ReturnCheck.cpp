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
    // Pressed after a click on the pill: the user is looking at it.
    if (showing.lookedAt && after(*pressedAt, *showing.lookedAt) > 0)
        return Seen::yes;
    if (!showing.known)
        return Seen::unknown;
    // Not on the screen (or not yet seen there).
    if (!showing.since)
        return Seen::no;
    const std::optional<quint32> began = runBegan(*pressedAt);
    if (!began)
        return Seen::unknown;
    if (after(*began, *showing.since) < pillSeeing.count())
        return Seen::no;
    // Not told when the keyboard came: as if when the pill showed.
    const quint32 arrived = showing.arrived.value_or(*showing.since);
    return after(*began, arrived) < tapSeeing.count() ? Seen::no : Seen::yes;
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

void ReturnCheck::restore(std::optional<Hold> mark)
{
    // A password's shape comes back with the text itself.
    if (mark && *mark != Hold::passwordLike)
        markAs(*mark);
}

bool ReturnCheck::returnReaches(std::optional<quint32> pressedAt, bool withControl, bool holdsText,
                                const Showing &showing)
{
    // Control+Return is a chord of its own, pressed on purpose: typing a
    // password blind never ends with it. Only one pressed here counts.
    if (pressedAt && withControl)
        return true;
    const Seen s = seen(pressedAt, showing);
    if (s == Seen::yes)
        return true;
    // Pressed blind, or when cannot be told: what the field holds was typed
    // so too, or was there before (a request offered again).
    if (holdsText)
        markAs(s == Seen::unknown ? Hold::notSent : Hold::typedAhead);
    return false;
}

std::optional<ReturnCheck::Hold> ReturnCheck::holdOf(const QString &text) const
{
    if (m_mark)
        return m_mark;
    if (looksLikePassword(text) || holdsSecretPart(text))
        return Hold::passwordLike;
    return std::nullopt;
}

void ReturnCheck::holdPart(const QString &part)
{
    if (!part.isEmpty() && !m_secretParts.contains(part))
        m_secretParts << part;
}

bool ReturnCheck::holdsSecretPart(const QString &text) const
{
    for (const QString &part : m_secretParts) {
        if (text.contains(part))
            return true;
    }
    return false;
}

std::optional<ReturnCheck::Hold> ReturnCheck::mayLeave(const QString &text, bool deliberate) const
{
    if (deliberate)
        return std::nullopt;
    return holdOf(text);
}

} // namespace solvane
