#pragma once

#include <QString>
#include <QtGlobal>

namespace solvane {

// An application with a window on the desktop.
struct RunningApplication
{
    qint32 pid = 0;
    quint32 window = 0;         // its top-level client window (X window id)
    QString wmClassInstance;    // first WM_CLASS string
    QString wmClass;            // second WM_CLASS string
    QString executable;         // absolute path of the process image, when readable
    // The application's identifier: its desktop-entry id ("org.gnome.gedit"),
    // or, without a matching entry, its WM_CLASS or executable name.
    QString identifier;
    QString name;               // display name (desktop entry Name, else WM_CLASS)

    bool operator==(const RunningApplication &) const = default;
};

} // namespace solvane
