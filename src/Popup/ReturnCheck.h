#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>

namespace solvane {

// Decides, by the display server's times, whether a Return in the ask pill
// sends what the field holds. What was typed before the pill could be seen
// (a password meant for a prompt, typed on after a stray tap) marks the
// request until the field is emptied, however the typing paused or was
// mended afterwards; a request so marked, or shaped like a password, is held:
// a plain Return never sends it, Control+Return does (a chord nobody types
// ending a password). A request typed once the pill was seen, and shaped like
// no password, goes on its first Return.
//
// Times are the server's 32 bits of milliseconds, which wrap. Main thread.
class ReturnCheck
{
public:
    // The pause that ends a run of typing: a key pressed less than this after
    // the one before belongs to the same run. Someone typing a password from
    // memory leaves shorter gaps between keys.
    static constexpr std::chrono::milliseconds runPause{1000};
    // How long after the pill was seen a run of typing must begin to be
    // typed at it. The pill is on the screen within a few tens of
    // milliseconds of the tap's release, and someone typing on after a stray
    // tap begins 0.15–0.7 s after it: 0.1 s to spare. Someone who waits for
    // the pill, sees it and finds the first key takes longer, and an ask
    // begun a second after the pill showed is typed at it: 0.2 s to spare.
    static constexpr std::chrono::milliseconds seeingTime{800};

    // Why a request is held.
    enum class Hold {
        typedAhead,   // typed (in part) before the pill could be seen
        notSent,      // when the typing began could not be told
        passwordLike, // nothing but one word shaped like a password
    };

    // How the pill shows now: `since` the server time it was seen from;
    // `known` false while that time is being asked or the display did not
    // tell it. Not on the screen: no time, known.
    struct Showing
    {
        std::optional<quint32> since;
        bool known = true;
    };

    // Where the run of typing holding the press at a server time began; none
    // when that cannot be told.
    using RunBegan = std::function<std::optional<quint32>(quint32 pressedAt)>;

    explicit ReturnCheck(RunBegan runBegan) : m_runBegan(std::move(runBegan)) {}

    // A key other than Return typed into the field: pressed at a server time,
    // or none for one handed over from the keyboard hold (typed before the
    // pill had the keyboard). One typed before the pill could be seen, or
    // whose time cannot be judged, marks the request.
    void keyTyped(std::optional<quint32> pressedAt, const Showing &showing);
    // Text came into the field with no key press to judge it by (an input
    // method's, a paste by the pointer): when it was typed cannot be told.
    void textUnjudged() { markAs(Hold::notSent); }
    // The field went empty: what was typed blind is gone with it.
    void emptied();
    // A request offered again (one that failed) comes with its mark.
    void restore(std::optional<Hold> mark);

    // A Return (or Enter) pressed, before the toolkit sees it: whether it
    // may reach the field. `withControl`: Control was down, the gesture that
    // sends a held request. `holdsText`: the field is not empty. A Return
    // refused while the field holds text holds the request.
    bool returnReaches(std::optional<quint32> pressedAt, bool withControl, bool holdsText, const Showing &showing);
    // A Return that reached the field asks to send `text`: none when it
    // goes, else why it is held. `deliberate`: sent with Control+Return.
    std::optional<Hold> submitted(const QString &text, bool deliberate);

    // The request held now, and why.
    std::optional<Hold> held() const { return m_held; }
    // What marks the request in the field: typed blind, or its time unknown.
    std::optional<Hold> mark() const { return m_mark; }
    // What a request sent now carries, were it to fail and come back.
    std::optional<Hold> markOf(const QString &text) const;
    // A session ends.
    void reset();

    // Whether a press at `pressedAt` came in a run of typing begun once the
    // pill had been seen for seeingTime; unknown when it cannot be told.
    enum class Seen { yes, no, unknown };
    Seen seen(std::optional<quint32> pressedAt, const Showing &showing) const;

private:
    void markAs(Hold why);

    RunBegan m_runBegan;
    std::optional<Hold> m_mark;
    std::optional<Hold> m_held;
};

} // namespace solvane
