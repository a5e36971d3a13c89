#pragma once

#include <QtGlobal>

namespace solvane {

// Whether a terminal application on this computer is waiting for a line typed
// unseen: a password prompt (`sudo`, `ssh`'s passphrase, `read -s`, any
// `getpass`). Nothing on the accessibility bus tells such a prompt apart; the
// terminal's pseudo-terminal does: echo off while line input stays on.
// Programs in raw mode (editors, `tmux`, an `ssh` session) turn both off, so a
// prompt they show for another machine cannot be told.
//
// Main thread; answers at once.
class TerminalPrompt
{
public:
    virtual ~TerminalPrompt() = default;

    // The process `pid` holds a pseudo-terminal whose line is typed unseen.
    // False when it holds none, or when that cannot be read.
    virtual bool awaitsHiddenLine(qint32 pid) const = 0;
};

} // namespace solvane
