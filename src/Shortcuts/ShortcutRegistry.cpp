/*
 * Registers system-wide hot keys through the shared center: each registration checks the key code,
 * connects the grabber once, takes an id, grabs the translated key and only then records the id's
 * action and enters this registry as its owner. Presses come back through m_deliver, which pushes
 * the id's action onto the stream. unregisterAll ungrabs and forgets each id of this registry.
 */
#include "Shortcuts/ShortcutRegistry.h"

#include "Platform/HotKeys/KeyCodeTranslation.h"

#include <algorithm>
#include <limits>

namespace solvane {

namespace {

// Raw 7 (command, option, control) becomes super, alt and control; shift is added only when the 8
// bit is set.
ModifierFlags hotKeyModifiers(KeyCombo::Modifiers modifiers)
{
    ModifierFlags bits = 0;
    if (modifiers.contains(KeyCombo::Modifiers::command))
        bits |= ModifierFlag::super;
    if (modifiers.contains(KeyCombo::Modifiers::option))
        bits |= ModifierFlag::alt;
    if (modifiers.contains(KeyCombo::Modifiers::control))
        bits |= ModifierFlag::control;
    if (modifiers.contains(KeyCombo::Modifiers::shift))
        bits |= ModifierFlag::shift;
    return bits; // other bits are dropped
}

int32_t clampedStatus(int64_t keyCode)
{
    // A key code of 5000000000 reports 2147483647 and -5000000000 reports -2147483648; codes that
    // fit pass unchanged.
    return int32_t(std::clamp<int64_t>(keyCode, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

QString ShortcutRegistryError::description() const
{
    switch (kind) {
    case Kind::carbonStatusFailure:
        // Status 10 gets its own wording; any other grab status is shown as a number.
        if (status == 10)
            return QStringLiteral("the combination is already taken by another application");
        return QStringLiteral("the system refused the hot key (status %1)").arg(status);
    case Kind::eventHandlerInstallFailed:
        return QStringLiteral("hot keys are unavailable (status %1)").arg(status);
    case Kind::unsupportedKeyCode:
        return QStringLiteral("key code %1 cannot be used as a hot key").arg(status);
    }
    return {};
}

ShortcutRegistry::ShortcutRegistry(std::shared_ptr<HotKeyCenter> center)
    : m_center(std::move(center))
{
    auto [stream, continuation] = AsyncStream<ShortcutAction>::create();
    m_actions = std::move(stream);
    m_continuation = std::move(continuation);
    // An id no longer in m_actionByID is dropped, so a press for a registration removed by
    // unregisterAll pushes nothing.
    m_deliver = std::make_shared<HotKeyCenter::Deliver>([this](uint32_t id) {
        const auto it = m_actionByID.find(id);
        if (it != m_actionByID.end())
            m_continuation.push(it->second);
    });
}

ShortcutRegistry::~ShortcutRegistry()
{
    // Resetting m_deliver first makes the center's weak reference fail, so no press reaches the
    // lambda, which uses this registry's members, during or after teardown.
    m_deliver.reset();
    unregisterAll();
    m_continuation.finish();
}

Result<Unit, ShortcutRegistryError> ShortcutRegistry::registerAction(ShortcutAction action, KeyCombo combo)
{
    using Kind = ShortcutRegistryError::Kind;
    // A decoded stored combination can carry any number: refuse what the
    // translation does not know before anything is registered.
    const auto keysym = keysymForKeyCode(combo.keyCode);
    if (!keysym)
        return ShortcutRegistryError{Kind::unsupportedKeyCode, clampedStatus(combo.keyCode)};

    // Installing after the translation check means an unsupported key code never connects the
    // grabber.
    if (auto installed = m_center->installHandlerIfNeeded(); !installed.ok())
        return ShortcutRegistryError{Kind::eventHandlerInstallFailed, installed.error()};

    const uint32_t id = m_center->takeID(); // used up even when the grab fails
    const HotKey key{*keysym, hotKeyModifiers(combo.modifiers)};
    if (auto grabbed = m_center->grabber().grab(id, key); !grabbed.ok())
        return ShortcutRegistryError{Kind::carbonStatusFailure, grabbed.error()};

    // Recording only after a successful grab keeps the map to ids the grabber holds, which
    // unregisterAll relies on when it ungrabs each one.
    m_actionByID[id] = action;
    m_center->enter(id, m_deliver);
    return Unit{};
}

void ShortcutRegistry::unregisterAll()
{
    for (const auto &[id, action] : m_actionByID) {
        m_center->grabber().ungrab(id);
        m_center->remove(id);
    }
    m_actionByID.clear();
}

} // namespace solvane
