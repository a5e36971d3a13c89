/*
 * Scripted hot-key grabber: install() keeps the press callback, grab() and ungrab() maintain an
 * id-to-key map, and press() reports each id mapped to the pressed key through that callback.
 */
#include "Platform/HotKeys/FakeHotKeyGrabber.h"

#include <vector>

namespace solvane {

Result<Unit, int> FakeHotKeyGrabber::install(Pressed pressed)
{
    // A nonzero install status fails every install, leaving the callback and count unchanged.
    if (m_installStatus != 0)
        return m_installStatus;
    ++m_installCount;
    m_pressed = std::move(pressed);
    return Unit{};
}

Result<Unit, int> FakeHotKeyGrabber::grab(uint32_t id, HotKey key)
{
    if (m_refuseStatus != 0)
        return std::exchange(m_refuseStatus, 0);
    m_grabs[id] = key;
    return Unit{};
}

void FakeHotKeyGrabber::ungrab(uint32_t id)
{
    m_grabs.erase(id);
}

void FakeHotKeyGrabber::press(HotKey key)
{
    // Ids are collected first because a callback that ungrabs would erase from the map being
    // iterated.
    std::vector<uint32_t> ids;
    for (const auto &[id, grabbed] : m_grabs) {
        if (grabbed == key)
            ids.push_back(id);
    }
    for (uint32_t id : ids)
        pressID(id);
}

void FakeHotKeyGrabber::pressID(uint32_t id)
{
    if (m_pressed)
        m_pressed(id);
}

} // namespace solvane
