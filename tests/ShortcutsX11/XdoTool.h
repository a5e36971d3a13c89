#pragma once

#include "RunWhileServing.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStringList>

namespace solvane::test {

// Runs xdotool (typing through XTest) while the event loop keeps running, so
// the code under test sees the keys in real time. Returns its exit code.
inline int xdotool(const QStringList &arguments)
{
    return runWhileServing(QStringLiteral("xdotool"), arguments, 15000).exitCode;
}

// Runs the event loop for `ms` of real time.
inline void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    waitUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

} // namespace solvane::test
