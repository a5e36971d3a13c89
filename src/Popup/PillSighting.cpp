#include "Popup/PillSighting.h"

#include "Foundation/Log.h"

namespace solvane {

PillSighting::PillSighting(std::shared_ptr<PopupDesktop> desktop, std::shared_ptr<Clock> clock, AskTime askTime,
                           std::function<bool()> onScreen)
    : m_desktop(std::move(desktop)), m_clock(std::move(clock)), m_askTime(std::move(askTime)), m_onScreen(std::move(onScreen))
{
}

void PillSighting::presented()
{
    m_arrivalPending = true;
    m_arrivalByTap = true;
    m_arrivedAt.reset();
    m_lookedAt.reset();
    m_clickedAt.reset();
    ++m_looks;
    // A time the display did not tell for the last request is asked again
    // for this one.
    if (std::exchange(m_shownTimeUnknown, false))
        exposureChanged(m_onScreen());
}

ReturnCheck::Showing PillSighting::showing() const
{
    return ReturnCheck::Showing{m_shownSince, m_arrivalPending ? std::nullopt : m_arrivedAt, m_lookedAt,
                                !m_askingShownTime && !m_shownTimeUnknown && !m_arrivalPending};
}

void PillSighting::exposureChanged(bool exposed)
{
    if (!exposed) {
        ++m_exposures;
        m_shownSince.reset();
        m_shownTimeUnknown = false;
        return;
    }
    if (m_shownSince || m_shownTimeUnknown || m_askingShownTime || !m_desktop || !m_onScreen())
        return;
    // Asked now that the exposure has come in: the answer is later than it.
    m_askingShownTime = true;
    const quint64 exposure = m_exposures;
    const quint64 ask = ++m_shownAsks;
    m_askTime([this, alive = std::weak_ptr<bool>(m_alive), exposure, ask](std::optional<quint32> time) {
        if (alive.expired() || m_shownAsks != ask)
            return;
        m_askingShownTime = false;
        if (m_exposures != exposure) {
            // Hidden meanwhile: its time is the one it is shown again at.
            exposureChanged(m_onScreen());
            return;
        }
        // Not told: for this showing only. No Return typed meanwhile is
        // judged by it; the next showing asks again.
        if (time)
            m_shownSince = *time;
        else
            m_shownTimeUnknown = true;
        if (!m_arrivalPending)
            return;
        // The keyboard came with it: by the tap, when one ended shortly
        // before (the pill waits for a possible second tap), else now.
        m_arrivalPending = false;
        std::optional<quint32> tap = m_arrivalByTap && time ? m_desktop->tappedAt() : std::nullopt;
        if (tap && (qint32(*time - *tap) < 0 || qint32(*time - *tap) > tapReach.count()))
            tap.reset();
        m_arrivedAt = tap ? tap : time;
        if (tap)
            Log(QStringLiteral("popup")).notice(QStringLiteral("the pill is seen %1 ms after the tap").arg(qint32(*time - *tap)));
    });
}

void PillSighting::restart(bool byTap)
{
    ++m_exposures;
    m_shownSince.reset();
    m_shownTimeUnknown = false;
    m_arrivalPending = true;
    m_arrivalByTap = byTap;
    m_arrivedAt.reset();
    m_lookedAt.reset();
    ++m_looks;
    exposureChanged(m_onScreen());
}

void PillSighting::keyboardCame()
{
    const TimePoint now = m_clock->now();
    // Asked for by the pill (after its tap, or to record): it came with the
    // tap. With a click on the pill: the user is looking at it.
    const bool asked = m_keyboardAsked && now - *m_keyboardAsked < askedFocus;
    m_keyboardAsked.reset();
    if (asked || (m_clickedAt && now - *m_clickedAt < clickFocus)) {
        Log(QStringLiteral("popup")).info(asked ? QStringLiteral("the keyboard came to the pill as it asked")
                                                : QStringLiteral("the keyboard came to the pill with a click on it"));
        return;
    }
    // Any other way (focus following the pointer, a window switcher, the
    // window in front closing): whoever types now may not have looked.
    Log(QStringLiteral("popup")).notice("the keyboard came to the pill without a tap: it is seen anew from now");
    restart(false);
}

void PillSighting::clicked()
{
    m_clickedAt = m_clock->now();
    if (!m_desktop)
        return;
    const quint64 look = ++m_looks;
    m_askTime([this, alive = std::weak_ptr<bool>(m_alive), look](std::optional<quint32> time) {
        if (!alive.expired() && m_looks == look && time)
            m_lookedAt = time;
    });
}

} // namespace solvane
