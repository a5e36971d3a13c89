#pragma once

#include "Foundation/DesktopScreens.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>

namespace solvane {

// The display's screens as Qt sees them, each with its work area, the
// primary one first. Main thread.
inline QList<ScreenArea> qtScreenAreas()
{
    QList<ScreenArea> areas;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        areas << ScreenArea{primary->geometry(), primary->availableGeometry()};
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            areas << ScreenArea{screen->geometry(), screen->availableGeometry()};
    }
    return areas;
}

} // namespace solvane
