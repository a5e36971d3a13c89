/*
 * Answers from Qt's platform name and, on xcb, by asking the X server whether the
 * compositing-manager selection of the default screen has an owner.
 */
#include "Platform/DesktopEffects/X11CompositorStatus.h"

#include <QByteArray>
#include <QGuiApplication>

#include <X11/Xlib.h>

namespace solvane {

bool X11CompositorStatus::isCompositing() const
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // On default screen 0 the name is "_NET_WM_CM_S0"; with only_if_exists False the atom is
    // created if absent.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return selection != None && XGetSelectionOwner(display, selection) != None;
}

} // namespace solvane
