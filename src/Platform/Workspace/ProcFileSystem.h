#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <vector>

#include <sys/types.h>
#include <termios.h>

namespace solvane {

// What the terminal check reads of the system, each piece as the kernel
// gives it: small files, links and folders under /proc, and the line
// settings of a pseudo-terminal slave. Reads this computer's; a test gives
// processes and terminals of its own instead. Safe from any thread.
class ProcFileSystem
{
public:
    virtual ~ProcFileSystem() = default;

    // A small file whole (its first 64 KB); none when it cannot be read.
    virtual std::optional<QByteArray> read(const QByteArray &path) const;
    // What a link names ("/dev/ptmx", "mnt:[4026531840]", "/usr/bin/bash");
    // empty when it cannot be read.
    virtual QByteArray link(const QByteArray &path) const;
    // The names in a folder, its hidden ones left out; none when it cannot
    // be read.
    virtual std::optional<std::vector<QByteArray>> list(const QByteArray &path) const;
    // Whether something is there, whether it can be read or not.
    virtual bool exists(const QByteArray &path) const;

    struct Slave
    {
        tcflag_t input = 0; // c_iflag
        tcflag_t local = 0; // c_lflag
        dev_t device = 0;
    };
    // The line settings of the pseudo-terminal slave at `path` and its
    // device number, the slave opened without becoming anyone's
    // controlling terminal; none when it cannot be opened or read.
    virtual std::optional<Slave> slave(const QByteArray &path) const;
    // The device number of what is at `path`, without opening it.
    virtual std::optional<dev_t> device(const QByteArray &path) const;

    // Whether the process is there, whether /proc shows it or not.
    virtual bool processExists(qint32 pid) const;

    // The user this process runs as.
    virtual uid_t userId() const;
};

} // namespace solvane
