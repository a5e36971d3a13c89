#pragma once

#include "Rewrite/RewritePlace.h"

#include <memory>

namespace solvane {

class Accessibility;
class Workspace;

// The frontmost application and window from the window manager, and the
// focused field from the accessibility bus when it can tell.
class DesktopRewritePlaceProbe final : public RewritePlaceProbing
{
public:
    DesktopRewritePlaceProbe(std::shared_ptr<Workspace> workspace, std::shared_ptr<Accessibility> accessibility);

    QCoro::Task<std::optional<RewritePlace>> currentPlace() override;

private:
    std::shared_ptr<Workspace> m_workspace;
    std::shared_ptr<Accessibility> m_accessibility;
};

} // namespace solvane
