#pragma once

#include "Foundation/Result.h"
#include "Shortcuts/KeyCombo.h"
#include "Shortcuts/ShortcutAction.h"
#include "Shortcuts/ShortcutRegistryError.h"

namespace solvane {

// What the shortcut settings need of the hot-key registry.
class ShortcutRegistering
{
public:
    virtual ~ShortcutRegistering() = default;
    virtual Result<Unit, ShortcutRegistryError> registerAction(ShortcutAction action, KeyCombo combo) = 0;
    virtual void unregisterAll() = 0;
};

} // namespace solvane
