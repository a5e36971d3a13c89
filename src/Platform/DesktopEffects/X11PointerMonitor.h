#pragma once

#include "Platform/DesktopEffects/PointerMonitor.h"

#include <memory>

namespace solvane {

// Raw motion and button events of XInput2 on the root window, read on a
// connection of its own that exists only while started; each burst of
// motion asks the server once where the pointer is.
class X11PointerMonitor final : public PointerMonitor
{
    Q_OBJECT
public:
    explicit X11PointerMonitor(QObject *parent = nullptr);
    ~X11PointerMonitor() override;

    void start() override;
    void stop() override;
    bool isRunning() const override;

private:
    struct Impl;
    void readEvents();
    void readQueuedLater();

    std::unique_ptr<Impl> d;
};

} // namespace solvane
