#include "Foundation/ProcessTuning.h"

#include <QApplication>

int main(int argc, char **argv)
{
    solvane::tuneProcessAllocator();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("solvane"));
    QApplication::setApplicationName(QStringLiteral("io.solvane.app"));
    QApplication::setApplicationDisplayName(QStringLiteral("Solvane"));
    QApplication::setApplicationVersion(QStringLiteral(SOLVANE_VERSION));
    // A tray application keeps running with no window open.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
