#include "Rewrite/DesktopRewritePlaceProbe.h"

#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Workspace/Workspace.h"

namespace solvane {

namespace {
// The focus is followed from events, so the answer is quick; a stuck bus
// must not hold a paste up for long.
constexpr Duration kFocusTimeout = std::chrono::milliseconds(150);
} // namespace

DesktopRewritePlaceProbe::DesktopRewritePlaceProbe(std::shared_ptr<Workspace> workspace,
                                                   std::shared_ptr<Accessibility> accessibility,
                                                   std::shared_ptr<TerminalProcesses> terminals)
    : m_workspace(std::move(workspace))
    , m_accessibility(std::move(accessibility))
    , m_terminalFocus(std::move(terminals))
{
}

QCoro::Task<std::optional<RewritePlace>> DesktopRewritePlaceProbe::currentPlace()
{
    auto workspace = m_workspace;
    auto accessibility = m_accessibility;
    const std::optional<RunningApplication> front = co_await workspace->frontmostApplication();
    if (!front)
        co_return std::nullopt;
    RewritePlace place;
    place.pid = front->pid;
    place.window = front->window;
    TerminalFocus::View focusView = TerminalFocus::View::unknown;
    if (accessibility && accessibility->isTrusted()) {
        const auto focused = co_await accessibility->focusedElement(kFocusTimeout);
        // Only a field inside the frontmost application says where the user types.
        if (focused.ok() && focused.value() && !focused.value()->isNull()) {
            const AccessibleElement element = *focused.value();
            const auto owner = co_await accessibility->processId(element, kFocusTimeout);
            if (owner.ok() && owner.value() == front->pid) {
                place.field = element.service + element.path;
                // Asked only where it decides whether the field is a terminal's.
                if (m_terminalFocus.mayBeTerminal(*front))
                    focusView = co_await TerminalFocus::view(accessibility, element, std::nullopt, Deadline(), kFocusTimeout);
            }
        }
    }
    if (const auto terminal = m_terminalFocus.profileFor(*front, focusView)) {
        place.terminal = true;
        place.terminalPasteKey = terminal->pasteChord.toString();
    } else if (const auto own = CommandKeyEditors::ownPasteKey(*front, workspace->toolkitOf(front->pid))) {
        place.ownPasteKey = own->key;
    }
    co_return place;
}

} // namespace solvane
