#include "DesignSystem/DesktopAppearance.h"
#include "Foundation/ProcessTuning.h"
#include "Platform/DesktopEffects/DesktopColorScheme.h"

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
    // Light and dark follow the desktop's colour scheme while the program runs.
    solvane::DesktopColorScheme colorScheme;
    solvane::DesktopAppearance appearance(colorScheme);
    return QApplication::exec();
}
