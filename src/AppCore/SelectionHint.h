#pragma once

#include "Foundation/Clock.h"

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class Accessibility;
class FlagsChangedEventSource;
class Workspace;

// Whether the frontmost application's focused field has a selection, kept
// ready for the gesture watcher's question after a first tap (which must be
// answered at once, on the key path). Each press of a modifier starts a
// fresh asynchronous probe; the answer is used only while it is recent.
// Main thread.
class SelectionHint
{
public:
    static constexpr double freshSeconds = 2.0;

    SelectionHint(std::shared_ptr<Workspace> workspace, std::shared_ptr<Accessibility> accessibility,
                  std::shared_ptr<Clock> clock);
    ~SelectionHint();

    // A source that reports to the watcher as `inner` does and starts a
    // probe whenever a modifier goes down.
    std::unique_ptr<FlagsChangedEventSource> watch(std::unique_ptr<FlagsChangedEventSource> inner);

    // Starts a probe unless one runs.
    void refresh();
    QCoro::Task<void> refreshAndWait();
    // True (wait for a possible second tap) unless a recent probe found that
    // another application's focused field has no selection.
    bool shouldWaitForDoubleTap() const;

private:
    class Source;
    std::shared_ptr<Workspace> m_workspace;
    std::shared_ptr<Accessibility> m_accessibility;
    std::shared_ptr<Clock> m_clock;
    bool m_probing = false;
    std::optional<bool> m_hasSelection; // nothing: our own, none, or unknown
    std::optional<TimePoint> m_answeredAt;
    std::shared_ptr<SelectionHint *> m_self;
};

} // namespace solvane
