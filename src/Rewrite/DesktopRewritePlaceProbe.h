#pragma once

#include "Rewrite/RewritePlace.h"
#include "TextBridge/TerminalFocus.h"

#include <memory>

namespace solvane {

class Accessibility;
class TerminalProcesses;
class Workspace;

// The frontmost application and window from the window manager, and the
// focused field from the accessibility bus when it can tell; whether that
// is a terminal, as TerminalFocus tells (`terminals` may be missing).
class DesktopRewritePlaceProbe final : public RewritePlaceProbing
{
public:
    DesktopRewritePlaceProbe(std::shared_ptr<Workspace> workspace, std::shared_ptr<Accessibility> accessibility,
                             std::shared_ptr<TerminalProcesses> terminals);

    QCoro::Task<std::optional<RewritePlace>> currentPlace() override;

private:
    std::shared_ptr<Workspace> m_workspace;
    std::shared_ptr<Accessibility> m_accessibility;
    TerminalFocus m_terminalFocus;
};

} // namespace solvane
