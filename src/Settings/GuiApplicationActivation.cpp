/*
 * Turns QGuiApplication's state changes into becameActive, emitted only when the state becomes
 * active.
 */
#include "Settings/GuiApplicationActivation.h"

#include <QGuiApplication>

namespace solvane {

GuiApplicationActivation::GuiApplicationActivation(QObject *parent)
    : ApplicationActivation(parent)
{
    // Without a QGuiApplication instance nothing is connected and becameActive never fires.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                emit becameActive();
        });
    }
}

} // namespace solvane
