#pragma once

#include "Platform/HotKeys/HotKeyGrabber.h"

#include <map>

namespace solvane {

// Test stand-in that grabs nothing on a real display.
class FakeHotKeyGrabber final : public HotKeyGrabber
{
public:
    Result<Unit, int> install(Pressed pressed) override;
    Result<Unit, int> grab(uint32_t id, HotKey key) override;
    void ungrab(uint32_t id) override;

    // Presses the combination: every id grabbed for it is reported.
    void press(HotKey key);
    // Reports an id directly, as a press that raced with its ungrab would.
    void pressID(uint32_t id);

    // The next grab fails with `status` (once).
    void refuseNextGrab(int status) { m_refuseStatus = status; }
    void refuseInstall(int status) { m_installStatus = status; }
    int installCount() const { return m_installCount; }
    const std::map<uint32_t, HotKey> &grabs() const { return m_grabs; }

private:
    Pressed m_pressed;
    std::map<uint32_t, HotKey> m_grabs;
    int m_refuseStatus = 0;
    int m_installStatus = 0;
    int m_installCount = 0;
};

} // namespace solvane
