#pragma once

#include "Platform/DesktopEffects/PointerMonitor.h"

namespace solvane {

// A pointer the test moves and presses; reports only while started.
class FakePointerMonitor final : public PointerMonitor
{
    Q_OBJECT
public:
    void start() override
    {
        if (!running)
            ++starts;
        running = true;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }

    void move(QPoint to)
    {
        if (running)
            emit moved(to);
    }
    void press(QPoint at)
    {
        if (running)
            emit pressed(at);
    }

    bool running = false;
    int starts = 0;
};

} // namespace solvane
