#pragma once

#include <QtGlobal>

namespace solvane {

// Whether what is typed into a terminal application on this computer may be
// a secret its user cannot see being read: a line typed unseen (`sudo`,
// `ssh`'s passphrase, `read -s`, any `getpass`: echo off while line input
// stays on), a passphrase entry holding the terminal (`pinentry-curses`), a
// shell reading keys unseen (`read -s -n 6`), a program in front that runs
// as another user (`sudo` and what it starts, `su`, `doas`, `pkexec`), or a
// terminal of another user (a root terminal). Nothing on the accessibility
// bus tells such a prompt apart. Programs in raw mode (a shell's line
// editor, editors, REPLs, `tmux`, an `ssh` session) turn echo and line input
// off, and so do prompts that echo `*` themselves: those cannot be told.
//
// Main thread; answers at once.
class TerminalPrompt
{
public:
    virtual ~TerminalPrompt() = default;

    // The process `pid` holds a pseudo-terminal where typing may be unseen,
    // or is a terminal of another user. False when it holds none; a
    // terminal of ours whose programs cannot be read counts as hidden.
    virtual bool awaitsHiddenLine(qint32 pid) const = 0;

    // The process `pid` runs a terminal: it holds the master side of a
    // pseudo-terminal that a program it started (a shell, the command it
    // was given) has for its controlling terminal. What every terminal
    // emulator does, whatever its name; so does an application with a
    // terminal built in (an editor's terminal pane), which the focus tells
    // apart. False when that cannot be read.
    virtual bool runsTerminal(qint32 pid) const = 0;
};

} // namespace solvane
