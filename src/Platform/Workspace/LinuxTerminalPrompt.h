#pragma once

#include "Platform/Workspace/TerminalPrompt.h"

namespace solvane {

// Reads a terminal's pseudo-terminals through /proc: each master it holds
// (/dev/ptmx) names its slave in the descriptor's fdinfo (`tty-index`); the
// slave, ours to open as it belongs to the same user, gives the line
// settings its program set. A process of another user, or one in another
// mount namespace (whose /dev/pts is not ours), cannot be read: false.
class LinuxTerminalPrompt final : public TerminalPrompt
{
public:
    bool awaitsHiddenLine(qint32 pid) const override;
};

} // namespace solvane
