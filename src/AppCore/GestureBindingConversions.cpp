/*
 * Translates gesture bindings into the forms other parts use: the watcher's modifier flags, the
 * set of enabled gesture kinds, and readable text for modifiers and kinds. Each function reads
 * only its argument and keeps no state.
 */
#include "AppCore/GestureBindingConversions.h"

#include <QStringList>

namespace solvane {

// Option maps to alt, command to super and fn to function; no modifiers set gives zero flags.
ModifierFlags watcherModifiers(const GestureBindings &bindings)
{
    ModifierFlags flags = 0;
    const GestureModifiers m = bindings.modifiers;
    if (m.contains(GestureModifiers::control))
        flags |= ModifierFlag::control;
    if (m.contains(GestureModifiers::option))
        flags |= ModifierFlag::alt;
    if (m.contains(GestureModifiers::command))
        flags |= ModifierFlag::super;
    if (m.contains(GestureModifiers::shift))
        flags |= ModifierFlag::shift;
    if (m.contains(GestureModifiers::fn))
        flags |= ModifierFlag::function;
    return flags;
}

// Only kinds whose binding is switched on enter the set; with none on it is empty.
GestureKinds enabledKinds(const GestureBindings &bindings)
{
    GestureKinds kinds;
    if (bindings.quickRewrite)
        kinds.insert(GestureKind::quickRewrite);
    if (bindings.audio)
        kinds.insert(GestureKind::audio);
    if (bindings.text)
        kinds.insert(GestureKind::text);
    return kinds;
}

bool anyEnabled(const GestureBindings &bindings)
{
    return bindings.quickRewrite || bindings.audio || bindings.text;
}

// Names appear in this table's fixed order, whatever the bindings: control plus shift gives
// Ctrl+Shift.
QString modifierLabel(const GestureBindings &bindings)
{
    const std::pair<int64_t, const char *> names[] = {{GestureModifiers::control, "Ctrl"},
                                                      {GestureModifiers::option, "Alt"},
                                                      {GestureModifiers::command, "Super"},
                                                      {GestureModifiers::shift, "Shift"},
                                                      {GestureModifiers::fn, "Fn"}};
    QStringList present;
    for (const auto &[bit, name] : names) {
        if (bindings.modifiers.contains(bit))
            present << QString::fromLatin1(name);
    }
    // No modifiers at all shows a dash rather than an empty label.
    return present.isEmpty() ? QStringLiteral("—") : present.join(QLatin1Char('+'));
}

// An empty set gives an empty string; quickRewrite with text gives quickRewrite,text.
QString kindNames(GestureKinds kinds)
{
    QStringList names;
    if (kinds.contains(GestureKind::quickRewrite))
        names << QStringLiteral("quickRewrite");
    if (kinds.contains(GestureKind::audio))
        names << QStringLiteral("audio");
    if (kinds.contains(GestureKind::text))
        names << QStringLiteral("text");
    return names.join(QLatin1Char(','));
}

} // namespace solvane
