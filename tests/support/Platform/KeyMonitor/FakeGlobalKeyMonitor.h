#pragma once

#include "Platform/KeyMonitor/GlobalKeyMonitor.h"

namespace solvane {

// Test stand-in: the test sends flag changes and key presses by hand.
class FakeGlobalKeyMonitor final : public GlobalKeyMonitor
{
public:
    bool start(FlagsChanged flagsChanged, KeyDown keyDown) override;
    void stop() override;
    bool isMonitoring() const override { return m_monitoring; }

    // Delivered only while monitoring, like the real monitor.
    void sendFlags(ModifierFlags flags, double timestamp = 0);
    void sendKeyDown();

    // When set, start() fails the way a missing display does.
    void setRefuseStart(bool refuse) { m_refuseStart = refuse; }
    int startCount() const { return m_startCount; }

private:
    FlagsChanged m_flags;
    KeyDown m_keyDown;
    bool m_monitoring = false;
    bool m_refuseStart = false;
    int m_startCount = 0;
};

} // namespace solvane
