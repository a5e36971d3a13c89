#pragma once

#include "Foundation/Clock.h"
#include "Platform/DesktopEffects/PopupDesktop.h"
#include "Popup/ReturnCheck.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

namespace solvane {

// Tells from when the pill counts as seen by its user, by the display's
// times: when it showed on the screen, when the keyboard last came to it (the
// tap that brought it, or any other way) and whether it was clicked since.
// Main thread.
class PillSighting
{
public:
    // A tap this long or less before the pill showed is the tap it came up for.
    static constexpr std::chrono::milliseconds tapReach{3000};
    // The keyboard coming to the pill this close to a click on it came with
    // the click: the user looks at the pill.
    static constexpr Duration clickFocus = std::chrono::milliseconds(500);
    // The keyboard asked for by the pill and coming within this came with
    // the tap.
    static constexpr Duration askedFocus = std::chrono::milliseconds(2500);

    // Asks the server's time: the answer, once, none when none came in time.
    using AskTime = std::function<void(std::function<void(std::optional<quint32>)>)>;

    // `onScreen`: whether the pill is exposed and opaque enough to be seen now.
    PillSighting(std::shared_ptr<PopupDesktop> desktop, std::shared_ptr<Clock> clock, AskTime askTime,
                 std::function<bool()> onScreen);

    // A pill presented: the keyboard comes with the tap that brought it, and
    // nothing was clicked on it yet; a time not told for the last one is asked
    // again.
    void presented();
    // Its window was exposed (or is seen now, fading in) or hidden.
    void exposureChanged(bool exposed);
    // Shown anew: the keyboard came to it by a tap, or another way.
    void restart(bool byTap);
    // The pill asks for the keyboard: when it comes, it comes with the tap.
    void keyboardAsked() { m_keyboardAsked = m_clock->now(); }
    // The keyboard left the pill.
    void keyboardLeft() { m_keyboardAsked.reset(); }
    // The keyboard came to the pill's window: not asked for by it, nor with
    // a click on it, the pill is seen anew.
    void keyboardCame();
    // A click on the pill: keys pressed after it are typed at the pill.
    void clicked();

    ReturnCheck::Showing showing() const;
    // The server time at which the pill was last seen on the screen.
    std::optional<quint32> shownSince() const { return m_shownSince; }

private:
    std::shared_ptr<PopupDesktop> m_desktop;
    std::shared_ptr<Clock> m_clock;
    AskTime m_askTime;
    std::function<bool()> m_onScreen;
    // Shared with the answers on their way, which outlive nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    std::optional<quint32> m_shownSince;
    quint64 m_exposures = 0;
    // The question for the time it was seen, while one is out.
    bool m_askingShownTime = false;
    quint64 m_shownAsks = 0;
    // Seen, but the display did not tell when.
    bool m_shownTimeUnknown = false;
    // When the keyboard last came, once known; still to be asked with the
    // time it shows from, and whether a tap brought it.
    std::optional<quint32> m_arrivedAt;
    bool m_arrivalPending = false;
    bool m_arrivalByTap = false;
    // A click on the pill since, and when it came on our clock.
    std::optional<quint32> m_lookedAt;
    std::optional<TimePoint> m_clickedAt;
    quint64 m_looks = 0;
    std::optional<TimePoint> m_keyboardAsked;
};

} // namespace solvane
