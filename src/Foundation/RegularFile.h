#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace solvane {

// Reads files that other programs may have planted: only a regular file (a
// link counts as what it points to) of at most a given size is read. A FIFO,
// a device or a socket is never opened for reading, so nothing here waits on
// another process. Blocking file I/O: call it away from the main thread.
class RegularFile
{
public:
    // The whole file, or nothing when it is not a regular file, cannot be
    // read, or is (or grows while read) larger than `maxBytes`.
    static std::optional<QByteArray> read(const QString &path, qsizetype maxBytes);
    // Whether `path` names a regular file now; looks, never opens.
    static bool exists(const QString &path);
};

} // namespace solvane
