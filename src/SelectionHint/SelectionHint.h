#pragma once

#include "Foundation/Clock.h"

#include <functional>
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
// fresh asynchronous probe; only the answer of the probe started by the
// latest press counts: the user may have selected text since any earlier
// one, and a late answer (a slow application) means waiting for a second tap.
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

    // A modifier went down: answers given so far are out of date. Starts a
    // probe now, or as soon as the one running ends.
    void refresh();
    QCoro::Task<void> refreshAndWait();
    // True (wait for a possible second tap) unless the probe started by the
    // latest press found, recently, that another application's focused
    // field has no selection.
    bool shouldWaitForDoubleTap() const;
    // Called when the latest press's probe finds no selection (a first tap
    // waiting for a second one need not wait any longer).
    void setOnNoSelection(std::function<void()> callback) { m_onNoSelection = std::move(callback); }

private:
    class Source;
    std::shared_ptr<Workspace> m_workspace;
    std::shared_ptr<Accessibility> m_accessibility;
    std::shared_ptr<Clock> m_clock;
    bool m_probing = false;
    // Presses seen, and the press the kept answer was probed for.
    quint64 m_presses = 0;
    quint64 m_answerFor = 0;
    std::optional<bool> m_hasSelection; // nothing: our own, none, or unknown
    std::optional<TimePoint> m_answeredAt;
    std::shared_ptr<SelectionHint *> m_self;
    std::function<void()> m_onNoSelection;
};

} // namespace solvane
