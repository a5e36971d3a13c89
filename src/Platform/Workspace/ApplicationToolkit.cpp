#include "Platform/Workspace/ApplicationToolkit.h"

#include "Platform/Workspace/WebEngineDetector.h"

#include <QByteArray>

namespace solvane {

namespace {

struct Library
{
    const char *prefix; // the start of the library's file name
    Toolkit toolkit;
};

// A toolkit that takes the clipboard chords comes before the Athena
// widgets: an application that maps both draws its text with the former.
const Library kLibraries[] = {
    {"libgtk-4.so", Toolkit::gtk4},
    {"libgtk-3.so", Toolkit::gtk},
    {"libgtk-x11-2.0.so", Toolkit::gtk},
    {"libQt6Gui.so", Toolkit::qt},
    {"libQt5Gui.so", Toolkit::qt},
    {"libQtGui.so", Toolkit::qt},
    {"libtk8.", Toolkit::tk},
    {"libXm.so", Toolkit::motif},
    {"libfltk", Toolkit::fltk},
    {"libawt_xawt.so", Toolkit::java},
    {"libmergedlo.so", Toolkit::libreOffice},
    {"libvcllo.so", Toolkit::libreOffice},
    {"libxul.so", Toolkit::gecko},
    {"libelementary.so", Toolkit::efl},
    {"libXaw.so", Toolkit::athena},
    {"libXaw7.so", Toolkit::athena},
    {"libXaw6.so", Toolkit::athena},
    {"libXaw3d.so", Toolkit::athena},
};

} // namespace

Toolkit ApplicationToolkit::ofMaps(QByteArrayView maps)
{
    constexpr qsizetype count = qsizetype(std::size(kLibraries));
    qsizetype best = count;
    while (!maps.isEmpty()) {
        qsizetype end = maps.indexOf('\n');
        if (end < 0)
            end = maps.size();
        const QByteArrayView line = maps.first(end);
        maps = maps.sliced(std::min(end + 1, maps.size()));
        // The path is the last field; its file name follows its last slash.
        const qsizetype slash = line.lastIndexOf('/');
        if (slash < 0)
            continue;
        const QByteArrayView name = line.sliced(slash + 1);
        for (qsizetype i = 0; i < best; ++i) {
            if (name.startsWith(QByteArrayView(kLibraries[i].prefix))) {
                best = i;
                break;
            }
        }
        if (best == 0)
            break;
    }
    return best < count ? kLibraries[best].toolkit : Toolkit::unknown;
}

Toolkit ApplicationToolkit::ofProcess(qint32 pid)
{
    if (pid <= 0)
        return Toolkit::unknown;
    return ofMaps(WebEngineDetector::mapsOf(pid));
}

} // namespace solvane
