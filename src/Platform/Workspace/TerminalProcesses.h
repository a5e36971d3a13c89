#pragma once

#include "Foundation/Deadline.h"

#include <QtGlobal>

#include <QCoro/QCoroTask>

namespace solvane {

// What the processes of an application on this computer tell about the
// terminals it runs: whether it runs one at all, and whether what is typed
// into it may be a secret its user cannot see being read. Nothing on the
// accessibility bus tells either.
//
// Typing may be secret where a line is read unseen (`sudo`, `ssh`'s
// passphrase, `read -s`, any `getpass`: echo off while line input stays on),
// a program reads keys unseen without a line editor (`read -s -n 6`), a
// passphrase entry holds the terminal (`pinentry-curses`), a program in
// front runs as another user (`sudo` and what it starts, `su`, `doas`,
// `pkexec`), or the terminal is another user's (a root terminal). A line
// editor at its prompt, editors, REPLs, `tmux` and an `ssh` session turn
// echo and line input off too, as do prompts that echo `*` themselves:
// those cannot be told.
//
// Main thread.
class TerminalProcesses
{
public:
    virtual ~TerminalProcesses() = default;

    // The process `pid` holds a pseudo-terminal where typing may be unseen,
    // or is a terminal of another user. False when it holds none; a
    // terminal whose programs cannot be read counts as secret. At once,
    // from the terminal's own processes, as a press of a key can afford: a
    // passphrase entry started from outside the terminal's session (by an
    // agent) is not looked for.
    virtual bool typingMayBeSecret(qint32 pid) const = 0;

    // The same, a passphrase entry holding one of its terminals looked for
    // among every process, off the event loop's thread; one that may be
    // there when `deadline` passes counts.
    virtual QCoro::Task<bool> typingMayBeSecretSearched(qint32 pid, Deadline deadline) const = 0;

    // The process `pid` runs a terminal: it holds the master side of a
    // pseudo-terminal that a program it started (a shell, the command it
    // was given) has for its controlling terminal. What every terminal
    // emulator does, whatever its name; so does an application with a
    // terminal built in (an editor's terminal pane), which the focus tells
    // apart. False when that cannot be read.
    virtual bool runsTerminal(qint32 pid) const = 0;
};

} // namespace solvane
