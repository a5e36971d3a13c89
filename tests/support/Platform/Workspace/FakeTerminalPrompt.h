#pragma once

#include "Platform/Workspace/TerminalPrompt.h"

#include <QSet>

namespace solvane {

// Says of the processes a test names that they run a terminal, or that one
// of theirs waits for a line typed unseen.
class FakeTerminalPrompt final : public TerminalPrompt
{
public:
    bool awaitsHiddenLine(qint32 pid) const override { return hidden.contains(pid); }
    bool runsTerminal(qint32 pid) const override { return running.contains(pid); }

    QSet<qint32> hidden;
    QSet<qint32> running;
};

} // namespace solvane
