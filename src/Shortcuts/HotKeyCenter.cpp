/*
 * Connects the shared grabber to one press handler, which looks each pressed id up among the
 * registries entered for it and calls the deliver function of the one still alive.
 */
#include "Shortcuts/HotKeyCenter.h"

namespace solvane {

HotKeyCenter::HotKeyCenter(std::unique_ptr<HotKeyGrabber> grabber)
    : m_grabber(std::move(grabber))
{
}

Result<Unit, int> HotKeyCenter::installHandlerIfNeeded()
{
    if (m_handlerInstalled)
        return Unit{};
    auto installed = m_grabber->install([this](uint32_t id) { pressed(id); });
    // A failed install leaves m_handlerInstalled false, so the next registration tries to connect
    // again.
    if (!installed.ok())
        return installed.error();
    m_handlerInstalled = true;
    return Unit{};
}

uint32_t HotKeyCenter::takeID()
{
    return m_nextHotKeyID++;
}

// Entering an id that already has an owner replaces that owner.
void HotKeyCenter::enter(uint32_t id, std::weak_ptr<Deliver> owner)
{
    m_registries[id] = std::move(owner);
}

void HotKeyCenter::remove(uint32_t id)
{
    m_registries.erase(id);
}

void HotKeyCenter::pressed(uint32_t id)
{
    // A press for an id that was unregistered meanwhile, or whose registry
    // is gone, is dropped.
    const auto it = m_registries.find(id);
    if (it == m_registries.end())
        return;
    if (auto deliver = it->second.lock())
        (*deliver)(id);
}

} // namespace solvane
