#pragma once

#include "Foundation/Deadline.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Workspace/RunningApplication.h"
#include "Platform/Workspace/TerminalEmulators.h"

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class TerminalProcesses;

// Whether the keyboard is in a terminal, where Control+C interrupts the
// program running there and a paste is typed at its prompt.
//
// A terminal emulator known by name is one whatever its focus (several are
// not on the accessibility bus at all). Any other application that runs a
// terminal (a program it started has one of its pseudo-terminals for its
// controlling terminal) is one while its focus is on that terminal's view:
// an element the bus calls a terminal, a generic element holding nothing but
// its scroll bar (Qt's terminal widget shows as a filler so), or none found.
// An application with a terminal built in (an editor's terminal pane) is
// thus one only there: its editor (in Qt, one of its own shows as a filler
// over its viewport) and its lists stay what they are. Emacs, whose Control
// keys are commands of its own, is never one.
class TerminalFocus
{
public:
    // `terminals` may be missing: then only the names tell.
    explicit TerminalFocus(std::shared_ptr<TerminalProcesses> terminals);

    // What the focused element shows, as far as a terminal goes.
    enum class View {
        terminal, // may be a terminal's view
        other,    // something else: a field, a list, an editor's view
        unknown,  // no element found, or what it is could not be read
    };

    // Known by name, or running a terminal (its focus then decides). Reads
    // /proc, never the bus.
    bool mayBeTerminal(const RunningApplication &front) const;

    // The terminal's profile, `focus` being what the application's focused
    // element shows; none elsewhere.
    std::optional<TerminalProfile> profileFor(const RunningApplication &front, View focus) const;

    // The same, the focused element asked of the bus within `deadline`
    // where it decides.
    QCoro::Task<std::optional<TerminalProfile>> read(std::shared_ptr<Accessibility> accessibility, RunningApplication front,
                                                     Deadline deadline) const;

    // What `element` (of `role`, when already read) shows, asked within
    // `deadline`, each call within `callCap`.
    static QCoro::Task<View> view(std::shared_ptr<Accessibility> accessibility, std::optional<AccessibleElement> element,
                                  std::optional<AccessibleRole> role, Deadline deadline,
                                  Duration callCap = Accessibility::defaultTimeout);

    // Whether an element of this role may be a terminal's view: a terminal,
    // or an element of no particular kind.
    static bool mayShowTerminal(AccessibleRole role);
    // How many children of a generic element are looked at for its scroll
    // bar: a terminal's view holds one or two.
    static constexpr int viewChildren = 4;

private:
    bool runsTerminal(const RunningApplication &front) const;

    std::shared_ptr<TerminalProcesses> m_terminals;
};

} // namespace solvane
