#pragma once

#include "Foundation/Clock.h"
#include "Platform/DesktopEffects/PopupDesktop.h"
#include "Popup/ReturnCheck.h"

#include <QHash>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace solvane {

// Judges every key and every piece of text that comes into the pill by when
// it was typed, and tells the request's check: each press by the display's
// time stamped on it, text without a key of its own by the presses made for
// it in that moment. Main thread.
class PillKeys
{
public:
    // Unclaimed presses older than this are no press of the text that comes
    // in now (an input method's, a paste by the pointer).
    static constexpr std::chrono::milliseconds textKeysMoment = ReturnCheck::runPause;

    PillKeys(ReturnCheck &check, std::function<ReturnCheck::Showing()> showing, std::shared_ptr<Clock> clock)
        : m_check(check), m_showing(std::move(showing)), m_clock(std::move(clock))
    {
    }

    // A key pressed in the pill's window, as the display reports it before
    // the toolkit: whether it may reach the window. Only a Return may not.
    // `holdsText`: the field is not empty.
    bool keyPressed(const PopupDesktop::TypedKey &key, bool holdsText);
    // A key the text field takes, before it does.
    void fieldKey(const QKeyEvent &key);
    // The user changed the field's text from `before` to `after`.
    void fieldEdited(const QString &before, const QString &after);
    // The time of the Return the field is taking, once; none without one.
    std::optional<quint32> takeReturnTime() { return std::exchange(m_returnAt, std::nullopt); }
    // A session ends.
    void reset();

private:
    std::optional<quint32> keyTime(const QKeyEvent &key);
    void judgeTyped(std::optional<quint32> at);

    ReturnCheck &m_check;
    std::function<ReturnCheck::Showing()> m_showing;
    std::shared_ptr<Clock> m_clock;
    // The server time of the Return the field is taking.
    std::optional<quint32> m_returnAt;
    // The display's times of the keys pressed in the pill's window, by key
    // code, oldest first, until the field takes them (none: handed over),
    // with when they came.
    struct Press
    {
        std::optional<quint32> at;
        TimePoint came;
    };
    QHash<quint32, std::deque<Press>> m_pressTimes;
    // The field's last key press, for the change to its text it makes: a
    // key that writes was judged already; another (a paste key) is judged
    // by its time if it writes.
    struct FieldPress
    {
        bool judged = false;
        std::optional<quint32> at;
    };
    std::optional<FieldPress> m_fieldPress;
};

} // namespace solvane
