#pragma once

#include <QString>
#include <QtGlobal>

namespace solvane {

// An application by process, as the pill remembers the one it works for.
struct TargetApplication
{
    qint32 pid = 0;
    QString name;       // what the user calls it ("Text Editor"); may be empty
    QString identifier; // its desktop-entry id; may be empty

    bool operator==(const TargetApplication &) const = default;
};

} // namespace solvane
