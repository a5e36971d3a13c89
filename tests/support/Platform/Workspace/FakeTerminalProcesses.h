#pragma once

#include "Platform/Workspace/TerminalProcesses.h"

#include <QSet>

namespace solvane {

// Says of the processes a test names that they run a terminal, or that what
// is typed into them may be secret.
class FakeTerminalProcesses final : public TerminalProcesses
{
public:
    bool typingMayBeSecret(qint32 pid) const override { return secret.contains(pid); }
    QCoro::Task<bool> typingMayBeSecretSearched(qint32 pid, Deadline) const override { co_return secret.contains(pid); }
    bool runsTerminal(qint32 pid) const override { return running.contains(pid); }

    QSet<qint32> secret;
    QSet<qint32> running;
};

} // namespace solvane
