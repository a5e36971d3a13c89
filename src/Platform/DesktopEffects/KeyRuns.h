#pragma once

#include <QtGlobal>
#include <chrono>
#include <deque>
#include <optional>

namespace solvane {

// The times of the user's key presses, in the display server's clock (32
// bits of milliseconds, which wraps), for telling where a run of typing
// began: a run is presses with less than a given pause between each and
// the next. A key held down is typing until it is let go: the display
// reports its press once however long it is held (its repeats are not raw
// presses), so the run goes on through it and up to its release. Only times
// are kept, and a key's code only while it is down. Until told from when it
// saw every press, and for as far back as it forgot, it tells nothing.
class KeyRuns
{
public:
    // The presses kept; older ones are forgotten.
    static constexpr std::size_t capacity = 1024;
    // A key whose release never came (lost with a connection) counts as
    // held no longer than this after its press.
    static constexpr std::chrono::milliseconds longestHold{60000};

    // Every press from `time` on is recorded from now; what came before is
    // unknown.
    void coverFrom(quint32 time);
    // Presses are no longer seen (the connection they came on was lost).
    void stopCovering();
    // A press at `pressedAt`; `code` the key's, for its release (0: a key
    // let go at once).
    void record(quint32 pressedAt, quint32 code = 0);
    // The key of `code` let go at `releasedAt`.
    void released(quint32 releasedAt, quint32 code);

    // Where the run holding a press at `pressedAt` began: the time of its
    // first press, `pressedAt` itself when no key was pressed or held less
    // than `pause` before it. None when a press that would belong to it may
    // have gone unseen.
    std::optional<quint32> runBeganAt(quint32 pressedAt, std::chrono::milliseconds pause) const;

private:
    struct Press
    {
        quint32 at = 0;
        quint32 code = 0;
        // Let go at; none while the key is still down.
        std::optional<quint32> releasedAt;
    };
    std::deque<Press> m_presses; // oldest first
    // The earliest time from which every press is in m_presses.
    std::optional<quint32> m_coveredSince;
};

} // namespace solvane
