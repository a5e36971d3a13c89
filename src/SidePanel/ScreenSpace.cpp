/*
 * Lists the attached screens' geometries in top-left coordinates, primary first, so callers take
 * the primary height from the first entry.
 */
#include "SidePanel/ScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>

namespace solvane {

QList<QRectF> ScreenSpace::screens()
{
    QList<QRectF> frames;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        frames << QRectF(primary->geometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            frames << QRectF(screen->geometry());
    }
    return frames;
}

} // namespace solvane
