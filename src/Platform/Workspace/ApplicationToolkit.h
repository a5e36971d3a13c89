#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace solvane {

// The toolkit an application draws its windows with, told by the libraries
// its process has mapped.
enum class Toolkit {
    gtk,         // GTK 2 and 3
    gtk4,
    qt,          // Qt 4, 5 and 6
    tk,
    motif,
    fltk,
    java,        // AWT and Swing
    libreOffice, // its own toolkit (VCL)
    gecko,
    efl,
    webEngine,   // a web engine's own (Chromium, Electron)
    athena,      // the Athena widgets (Xaw)
    unknown,     // none of these, or the process could not be read
};

// What an application's Control+C, Control+V and Control+X do follows from
// its toolkit: the copy, the paste and the cut in every toolkit that knows
// a clipboard; in the Athena widgets an insertion of a cut buffer, a page
// down and a cut of their own; in an application drawn with no toolkit
// (plain Xlib, SDL) or one not known here, whatever it made of them.
class ApplicationToolkit
{
public:
    // From the text of /proc/PID/maps.
    static Toolkit ofMaps(QByteArrayView maps);
    // Of a running process; unknown when its maps cannot be read.
    static Toolkit ofProcess(qint32 pid);
    // Whether Control+C, Control+V and Control+X copy, paste and cut there.
    static bool takesClipboardChords(Toolkit toolkit) { return toolkit != Toolkit::athena && toolkit != Toolkit::unknown; }
    // Whether a paste there reads the clipboard with the server time at
    // which its owner took it (GTK 4) rather than with its key's time.
    static bool pastesAtSelectionTime(Toolkit toolkit) { return toolkit == Toolkit::gtk4; }
};

} // namespace solvane
