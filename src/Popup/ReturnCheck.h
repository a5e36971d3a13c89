#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>

namespace solvane {

// Decides whether a request may leave the pill: every road out (Return,
// Control+Return, a dictation's send, a request offered again) asks it, and
// nothing else lets one go. What was typed before the pill could be seen (a
// password meant for a prompt, typed on after a stray tap) marks the pill
// for the rest of its life, however the field is emptied, mended or typed
// over; a request in a marked pill, or one shaped like a password, is held:
// only Control+Return sends it (a chord nobody types ending a password). A
// request typed once the pill was seen, and shaped like no password, goes.
//
// Times are the server's 32 bits of milliseconds, which wrap. Main thread.
class ReturnCheck
{
public:
    // The pause that ends a run of typing: a key pressed less than this after
    // the one before (or after one held down was let go) belongs to the same
    // run. Someone typing a password from memory leaves shorter gaps.
    static constexpr std::chrono::milliseconds runPause{1000};
    // A run of typing begun less than this after the tap (or another arrival
    // of the keyboard at the pill) was typed without looking: someone typing
    // on after a stray tap begins 0.15-0.7 s after it, whatever the pill does.
    static constexpr std::chrono::milliseconds tapSeeing{750};
    // ... or less than this after the pill showed: nobody reacts to a light
    // they wait for in under a quarter of a second.
    static constexpr std::chrono::milliseconds pillSeeing{300};

    // Why a request is held.
    enum class Hold {
        typedAhead,   // typed (in part) before the pill could be seen
        notSent,      // when (some of) it was typed could not be told
        passwordLike, // nothing but one word shaped like a password
    };

    // How the pill shows now, by the server's times: `since` it was seen on
    // the screen; `arrived` the tap, or the last time the keyboard came to
    // it, if known; `lookedAt` a click on it since. `known` false while the
    // time it was seen is being asked, or the display did not tell it. Not
    // on the screen: no `since`, known.
    struct Showing
    {
        std::optional<quint32> since;
        std::optional<quint32> arrived;
        std::optional<quint32> lookedAt;
        bool known = true;
    };

    // Where the run of typing holding the press at a server time began; none
    // when that cannot be told.
    using RunBegan = std::function<std::optional<quint32>(quint32 pressedAt)>;

    explicit ReturnCheck(RunBegan runBegan) : m_runBegan(std::move(runBegan)) {}

    // Whether a press at `pressedAt` came in a run of typing begun once the
    // pill could be seen, or after a click on it; unknown when it cannot be
    // told. None for a key handed over from the keyboard hold (typed before
    // the pill had the keyboard): not seen.
    enum class Seen { yes, no, unknown };
    Seen seen(std::optional<quint32> pressedAt, const Showing &showing) const;

    // A key typed into the field, as seen(): one not seen marks the pill.
    void keyTyped(std::optional<quint32> pressedAt, const Showing &showing);
    // Text came into the field with no key press to judge it by.
    void textUnjudged() { markAs(Hold::notSent); }
    // A request offered again (one that failed, or was left in a pill closed
    // by a click elsewhere) comes with its mark.
    void restore(std::optional<Hold> mark);

    // A Return (or Enter) pressed, before the toolkit sees it: whether it
    // may reach the field. `withControl`: Control was down. `holdsText`: the
    // field is not empty. A Return not seen never reaches it, and marks the
    // pill when the field holds text (offered again, or come in without keys
    // of its own); one of unknown time marks it as not told.
    bool returnReaches(std::optional<quint32> pressedAt, bool withControl, bool holdsText, const Showing &showing);

    // Whether `text` may leave now: none when it goes, else why it is held.
    // `deliberate`: sent with a Control+Return pressed at the pill, which
    // sends any request.
    std::optional<Hold> mayLeave(const QString &text, bool deliberate) const;
    // Why `text` would be held now, whatever sends it: the pill's mark, else
    // a password's shape. What a request sent now carries, were it to come
    // back.
    std::optional<Hold> holdOf(const QString &text) const;
    // Where the run of typing holding a press at `pressedAt` began, as the
    // check judges it; none when that cannot be told.
    std::optional<quint32> runBegan(quint32 pressedAt) const { return m_runBegan ? m_runBegan(pressedAt) : std::nullopt; }
    // What marks the pill: typed blind, or its time unknown.
    std::optional<Hold> mark() const { return m_mark; }
    // `part`, typed before words were said after it, is shaped like a
    // password: for the rest of the pill's life a request holding it is held
    // as one, and goes as a secret.
    void holdPart(const QString &part);
    // Whether `text` holds such a part.
    bool holdsSecretPart(const QString &text) const;
    // A session ends.
    void reset()
    {
        m_mark.reset();
        m_secretParts.clear();
    }

private:
    void markAs(Hold why);

    RunBegan m_runBegan;
    std::optional<Hold> m_mark;
    QStringList m_secretParts;
};

} // namespace solvane
