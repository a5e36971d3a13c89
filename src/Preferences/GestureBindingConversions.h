#pragma once

#include "Foundation/ModifierFlags.h"
#include "Preferences/GestureBindings.h"
#include "Shortcuts/GestureKind.h"

#include <QString>

namespace solvane {

// The stored gesture bindings as the gesture watcher takes them.
ModifierFlags watcherModifiers(const GestureBindings &bindings);
GestureKinds enabledKinds(const GestureBindings &bindings);
bool anyEnabled(const GestureBindings &bindings);
// "Ctrl+Shift+Fn": the modifiers present, in the order Ctrl, Alt, Super,
// Shift, Fn; "—" without any.
QString modifierLabel(const GestureBindings &bindings);
// "quickRewrite,audio,text": the enabled kinds, for the log.
QString kindNames(GestureKinds kinds);

} // namespace solvane
