#pragma once

#include <QtGlobal>
#include <chrono>
#include <deque>
#include <optional>

namespace solvane {

// The times of the user's key presses, in the display server's clock (32
// bits of milliseconds, which wraps), for telling where a run of typing
// began: a run is presses with less than a given pause between each and
// the next. Only times are kept, never which key. Until told from when it
// saw every press, and for as far back as it forgot, it tells nothing.
class KeyRuns
{
public:
    // The presses kept; older ones are forgotten.
    static constexpr std::size_t capacity = 1024;

    // Every press from `time` on is recorded from now; what came before is
    // unknown.
    void coverFrom(quint32 time);
    // Presses are no longer seen (the connection they came on was lost).
    void stopCovering();
    void record(quint32 pressedAt);

    // Where the run holding a press at `pressedAt` began: the time of its
    // first press, `pressedAt` itself when none came less than `pause`
    // before it. None when a press that would belong to it may have gone
    // unseen.
    std::optional<quint32> runBeganAt(quint32 pressedAt, std::chrono::milliseconds pause) const;

private:
    std::deque<quint32> m_presses; // oldest first
    // The earliest time from which every press is in m_presses.
    std::optional<quint32> m_coveredSince;
};

} // namespace solvane
