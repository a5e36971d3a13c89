#pragma once

#include "Platform/HotKeys/HotKeyGrabber.h"

#include <functional>
#include <map>
#include <memory>

namespace solvane {

// The state every hot-key registry of the process shares: the one grabber
// (connected at the first registration and kept for the life of the
// process), the next hot-key id and which registry owns each id. Registries
// are held weakly. Main thread only.
class HotKeyCenter
{
public:
    explicit HotKeyCenter(std::unique_ptr<HotKeyGrabber> grabber);

    // Connects the grabber once; the status when it cannot.
    Result<Unit, int> installHandlerIfNeeded();
    // Hands out the next id (1, 2, …; wraps past 2^32 - 1 to 0).
    uint32_t takeID();
    HotKeyGrabber &grabber() { return *m_grabber; }

    using Deliver = std::function<void(uint32_t id)>;
    // The owner of `id`, held through `owner`'s life token.
    void enter(uint32_t id, std::weak_ptr<Deliver> owner);
    void remove(uint32_t id);

    uint32_t nextHotKeyID() const { return m_nextHotKeyID; }

private:
    void pressed(uint32_t id);

    std::unique_ptr<HotKeyGrabber> m_grabber;
    bool m_handlerInstalled = false;
    uint32_t m_nextHotKeyID = 1;
    std::map<uint32_t, std::weak_ptr<Deliver>> m_registries;
};

} // namespace solvane
