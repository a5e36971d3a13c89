// A process that takes the keyboard hold and keeps it, for the test that
// kills it: prints "held" once the server has granted the grab.
#include "Platform/KeyEvents/X11KeyboardHold.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    solvane::X11KeyboardHold hold(solvane::seconds(60));
    hold.take();
    QElapsedTimer timer;
    timer.start();
    while (!hold.isGrabbed() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!hold.isGrabbed())
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    return app.exec();
}
