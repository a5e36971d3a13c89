#pragma once

#include "Platform/Workspace/ProcFileSystem.h"
#include "Platform/Workspace/TerminalProcesses.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace solvane {

// Reads a terminal's pseudo-terminals through /proc: each master it holds
// (/dev/ptmx) names its slave in the descriptor's fdinfo (`tty-index`); the
// slave, ours to open as it belongs to the same user (through the
// terminal's own root, so a terminal in a mount namespace of its own, as a
// Flatpak or snap one, is read in its own /dev/pts), gives the line settings
// its program set; every process's stat (readable by anyone) gives the
// slave's foreground group and who holds it, each one's status the users it
// runs as, and its executable what it runs. A process of another user is a
// terminal when it started a session on a pseudo-terminal.
class LinuxTerminalProcesses final : public TerminalProcesses
{
public:
    explicit LinuxTerminalProcesses(std::shared_ptr<const ProcFileSystem> system);

    bool typingMayBeSecret(qint32 pid) const override;
    QCoro::Task<bool> typingMayBeSecretSearched(qint32 pid, Deadline deadline) const override;
    // A session's controlling terminal among the slaves of the masters it
    // holds, read from the stat of its children (and theirs, a few levels
    // down, past a helper that starts the session).
    bool runsTerminal(qint32 pid) const override;

    // The check itself, on the calling thread: with `search`, every process
    // is looked at for a passphrase entry holding one of the terminals,
    // within its deadline (past it, typing counts as secret).
    // `leaders`: where the session on each terminal was last found, to be
    // looked at first.
    class SessionLeaders;
    static bool mayBeSecret(const ProcFileSystem &system, qint32 pid, const Deadline *search,
                            SessionLeaders *leaders = nullptr);

    // The process that leads the session on each terminal a terminal
    // holds, as last found below it. A terminal has one session at a
    // time, and a process is known by its number with its start time: one
    // read of its stat tells it still leads that session. One that is gone
    // or no longer leads it is looked for again. Any thread.
    class SessionLeaders
    {
    public:
        struct Leader
        {
            qint32 pid = 0;
            quint64 started = 0;
        };
        std::optional<Leader> find(qint32 owner, quint32 terminal) const;
        void remember(qint32 owner, quint32 terminal, Leader leader);

    private:
        mutable std::mutex m_mutex;
        std::map<std::pair<qint32, quint32>, Leader> m_leaders;
    };

private:
    std::shared_ptr<const ProcFileSystem> m_system;
    mutable SessionLeaders m_leaders;
};

} // namespace solvane
