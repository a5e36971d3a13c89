#pragma once

#include <QtGlobal>
#include <atomic>
#include <chrono>

namespace solvane {

// Process-wide mark of the windows of time in which this program injects key
// events of its own (the copy and paste chords). The global key monitor uses
// it to tell our keys from the user's without dropping the injecting device,
// through which tests and remote desktops also type.
class SyntheticInputMarker
{
public:
    // Held for the duration of an injection; the window stays open `tail`
    // longer so the server's late echoes of our events are still ours.
    class Scope
    {
    public:
        explicit Scope(std::chrono::milliseconds tail = std::chrono::milliseconds(150));
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        std::chrono::milliseconds m_tail;
    };

    // True while an injection runs or its tail has not passed.
    static bool isInjecting();

private:
    static std::atomic<int> s_active;
    static std::atomic<qint64> s_openUntilMs;
};

} // namespace solvane
