#pragma once

#include <QObject>
#include <QPoint>

namespace solvane {

// The pointer anywhere on the desktop, while started: its moves and the
// presses of its left and right buttons, in global (top-left origin) screen
// coordinates. Nothing is watched, and no connection is held, while stopped.
// Main thread; signals arrive on it. Positions are never stored or logged.
class PointerMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starting twice, or stopping while stopped, does nothing. Moves and
    // presses that happen after start() returns are reported.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

signals:
    // The pointer moved; one report per burst of motion read at once.
    void moved(QPoint globalPosition);
    // The left or right button went down.
    void pressed(QPoint globalPosition);
};

} // namespace solvane
