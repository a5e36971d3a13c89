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
// an element the bus calls a terminal, a generic element (Qt's terminal
// widget shows as a filler) or none found. An application with a terminal
// built in (an editor's terminal pane) is thus one only there: its editor
// and its lists stay what they are. Emacs, whose Control keys are commands
// of its own, is never one.
class TerminalFocus
{
public:
    // `terminals` may be missing: then only the names tell.
    explicit TerminalFocus(std::shared_ptr<TerminalProcesses> terminals);

    // Known by name, or running a terminal (its focus then decides). Reads
    // /proc, never the bus.
    bool mayBeTerminal(const RunningApplication &front) const;

    // The terminal's profile, `focusRole` being the role of the application's
    // focused element (none: none found, or unreadable); none elsewhere.
    std::optional<TerminalProfile> profileFor(const RunningApplication &front, std::optional<AccessibleRole> focusRole) const;

    // The same, the focused element's role asked of the bus within
    // `deadline` where it decides.
    QCoro::Task<std::optional<TerminalProfile>> read(std::shared_ptr<Accessibility> accessibility, RunningApplication front,
                                                     Deadline deadline) const;

    // Whether an element of this role may be a terminal's view: a terminal,
    // or an element of no particular kind.
    static bool mayShowTerminal(AccessibleRole role);

private:
    bool runsTerminal(const RunningApplication &front) const;

    std::shared_ptr<TerminalProcesses> m_terminals;
};

} // namespace solvane
