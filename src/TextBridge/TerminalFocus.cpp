#include "TextBridge/TerminalFocus.h"

#include "Platform/KeyEvents/KeyChord.h"
#include "Platform/Workspace/TerminalProcesses.h"
#include "TextBridge/FocusRoles.h"
#include "TextBridge/FocusedField.h"

#include <QFileInfo>

namespace solvane {

TerminalFocus::TerminalFocus(std::shared_ptr<TerminalProcesses> terminals)
    : m_terminals(std::move(terminals))
{
}

bool TerminalFocus::mayShowTerminal(AccessibleRole role)
{
    return role == AccessibleRole::terminal || FocusRoles::isGroupRole(role) || role == AccessibleRole::unknown
           || role == AccessibleRole::invalid;
}

bool TerminalFocus::runsTerminal(const RunningApplication &front) const
{
    return m_terminals && !CommandKeyEditors::isCommandKeyEditor(front) && m_terminals->runsTerminal(front.pid);
}

bool TerminalFocus::mayBeTerminal(const RunningApplication &front) const
{
    return TerminalEmulators::isTerminal(front) || runsTerminal(front);
}

std::optional<TerminalProfile> TerminalFocus::profileFor(const RunningApplication &front,
                                                         std::optional<AccessibleRole> focusRole) const
{
    if (auto known = TerminalEmulators::profileFor(front))
        return known;
    if (focusRole && !mayShowTerminal(*focusRole))
        return std::nullopt;
    if (!runsTerminal(front))
        return std::nullopt;
    // Control+Shift+V pastes the clipboard in terminals of every toolkit.
    TerminalProfile profile;
    profile.name = !front.executable.isEmpty() ? QFileInfo(front.executable).fileName() : front.identifier;
    profile.pasteChord = KeyChord::terminalPaste();
    return profile;
}

QCoro::Task<std::optional<TerminalProfile>> TerminalFocus::read(std::shared_ptr<Accessibility> accessibility,
                                                                RunningApplication front, Deadline deadline) const
{
    if (auto known = TerminalEmulators::profileFor(front))
        co_return known;
    if (!runsTerminal(front))
        co_return std::nullopt;
    std::optional<AccessibleRole> role;
    if (accessibility && accessibility->isTrusted()) {
        const auto element = co_await FocusedField::focusOfFrontmost(accessibility, front.pid, deadline);
        if (element && !deadline.passed()) {
            const auto answer = co_await accessibility->role(*element, FocusedField::callBound(deadline));
            if (answer.ok())
                role = answer.value();
        }
    }
    co_return profileFor(front, role);
}

} // namespace solvane
