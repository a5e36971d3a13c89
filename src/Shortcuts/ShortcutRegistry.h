#pragma once

#include "Foundation/AsyncStream.h"
#include "Shortcuts/HotKeyCenter.h"
#include "Shortcuts/ShortcutActionSource.h"
#include "Shortcuts/ShortcutRegistering.h"

#include <map>
#include <memory>

namespace solvane {

// System-wide hot keys, one key combination per registration, each bound to
// an action; every press arrives on the main thread as that action on
// `actions`. Main thread only.
class ShortcutRegistry final : public ShortcutRegistering, public ShortcutActionSource
{
public:
    explicit ShortcutRegistry(std::shared_ptr<HotKeyCenter> center);
    // Releases this registry's grabs and finishes `actions`.
    ~ShortcutRegistry() override;

    ShortcutRegistry(const ShortcutRegistry &) = delete;
    ShortcutRegistry &operator=(const ShortcutRegistry &) = delete;

    // The output; one consumer.
    AsyncStream<ShortcutAction> &actions() override { return m_actions; }

    // One more registration (an earlier one of the same action or
    // combination stays). The stored command bit is Super, option is Alt. A refused
    // registration leaves the registry unchanged.
    Result<Unit, ShortcutRegistryError> registerAction(ShortcutAction action, KeyCombo combo) override;
    // Removes every registration of this registry; `actions` stays open.
    void unregisterAll() override;

    size_t registrationCount() const { return m_actionByID.size(); }

private:
    std::shared_ptr<HotKeyCenter> m_center;
    AsyncStream<ShortcutAction> m_actions;
    AsyncStream<ShortcutAction>::Continuation m_continuation;
    std::map<uint32_t, ShortcutAction> m_actionByID;
    std::shared_ptr<HotKeyCenter::Deliver> m_deliver;
};

} // namespace solvane
