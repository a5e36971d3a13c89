/*
 * Decides whether the front application's keyboard focus is in a terminal and, if so, which paste
 * profile applies. Applications known by name get their profile at once. Others that own a
 * pseudo-terminal are checked through the accessibility bus: view() classifies the focused element
 * from its role and, for a generic element, its children's roles. profileFor() turns that view
 * into a profile, refusing only when the view is other. read() ties these steps together within
 * one deadline.
 */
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

// A role that could not be named (unknown or invalid) counts as a possible view, so view() goes on
// to look at the element's children rather than ruling it out.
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

std::optional<TerminalProfile> TerminalFocus::profileFor(const RunningApplication &front, View focus) const
{
    if (auto known = TerminalEmulators::profileFor(front))
        return known;
    // Only other rules a terminal out here; unknown still yields a profile, so a focus that could
    // not be read leaves a process running a terminal treated as one.
    if (focus == View::other)
        return std::nullopt;
    if (!runsTerminal(front))
        return std::nullopt;
    // Control+Shift+V pastes the clipboard in terminals of every toolkit.
    TerminalProfile profile;
    // Falls back to the application's identifier when no executable path is known.
    profile.name = !front.executable.isEmpty() ? QFileInfo(front.executable).fileName() : front.identifier;
    profile.pasteChord = KeyChord::terminalPaste();
    return profile;
}

QCoro::Task<TerminalFocus::View> TerminalFocus::view(std::shared_ptr<Accessibility> accessibility,
                                                     std::optional<AccessibleElement> element,
                                                     std::optional<AccessibleRole> role, Deadline deadline, Duration callCap)
{
    if (!accessibility || !element || deadline.passed())
        co_return View::unknown;
    const AccessibleElement focused = *element;
    if (!role) {
        const auto answer = co_await accessibility->role(focused, FocusedField::callBound(deadline, callCap));
        if (!answer.ok())
            co_return View::unknown;
        role = answer.value();
    }
    if (*role == AccessibleRole::terminal)
        co_return View::terminal;
    if (!mayShowTerminal(*role))
        co_return View::other;
    // A generic element: a terminal's view holds its scroll bar and nothing
    // else, where an editor's holds its viewport, a panel its controls.
    if (deadline.passed())
        co_return View::unknown;
    const auto children = co_await accessibility->children(focused, FocusedField::callBound(deadline, callCap));
    if (!children.ok())
        co_return View::unknown;
    // More than viewChildren children (five, say) means other without reading any role. An element
    // with no children skips the loop and counts as a terminal.
    if (children.value().size() > viewChildren)
        co_return View::other;
    for (const AccessibleElement &child : children.value()) {
        if (deadline.passed())
            co_return View::unknown;
        const auto childRole = co_await accessibility->role(child, FocusedField::callBound(deadline, callCap));
        if (!childRole.ok())
            co_return View::unknown;
        if (childRole.value() != AccessibleRole::scrollBar)
            co_return View::other;
    }
    co_return View::terminal;
}

QCoro::Task<std::optional<TerminalProfile>> TerminalFocus::read(std::shared_ptr<Accessibility> accessibility,
                                                                RunningApplication front, Deadline deadline) const
{
    if (auto known = TerminalEmulators::profileFor(front))
        co_return known;
    if (!runsTerminal(front))
        co_return std::nullopt;
    View focus = View::unknown;
    // Without a trusted bus, focus stays unknown, which profileFor still treats as a terminal.
    if (accessibility && accessibility->isTrusted()) {
        const auto element = co_await FocusedField::focusOfFrontmost(accessibility, front.pid, deadline);
        focus = co_await view(accessibility, element, std::nullopt, deadline);
    }
    co_return profileFor(front, focus);
}

} // namespace solvane
