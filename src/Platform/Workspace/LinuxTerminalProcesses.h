#pragma once

#include "Platform/Workspace/TerminalProcesses.h"

namespace solvane {

// Reads a terminal's pseudo-terminals through /proc: each master it holds
// (/dev/ptmx) names its slave in the descriptor's fdinfo (`tty-index`); the
// slave, ours to open as it belongs to the same user, gives the line
// settings its program set; every process's stat (readable by anyone) gives
// the slave's foreground group and who holds it, and each one's status the
// users it runs as. A process in another mount namespace (whose /dev/pts is
// not ours) cannot be read: false. A process of another user is a terminal
// when it started a session on a pseudo-terminal.
class LinuxTerminalProcesses final : public TerminalProcesses
{
public:
    bool typingMayBeSecret(qint32 pid) const override;
    // A session's controlling terminal among the slaves of the masters it
    // holds, read from the stat of its children (and theirs, a few levels
    // down, past a helper that starts the session).
    bool runsTerminal(qint32 pid) const override;
};

} // namespace solvane
