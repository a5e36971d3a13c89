/*
 * Free-function adapters that pass stored gesture bindings to the watcher and turn them into short
 * strings for display and the log.
 */
#include "Preferences/GestureBindingConversions.h"

#include <QStringList>

namespace solvane {

ModifierFlags watcherModifiers(const GestureBindings &bindings)
{
    return bindings.watcherModifiers();
}

GestureKinds enabledKinds(const GestureBindings &bindings)
{
    return bindings.enabledKinds();
}

bool anyEnabled(const GestureBindings &bindings)
{
    // Reads the three switches directly; the modifiers play no part.
    return bindings.quickRewrite || bindings.audio || bindings.text;
}

QString modifierLabel(const GestureBindings &bindings)
{
    // The table fixes the label order regardless of the bit values: control|shift (raw 9) reads
    // "Ctrl+Shift".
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
    // When no listed bit is set, including when only unlisted bits are set, the label is a dash.
    return present.isEmpty() ? QStringLiteral("—") : present.join(QLatin1Char('+'));
}

QString kindNames(GestureKinds kinds)
{
    QStringList names;
    if (kinds.contains(GestureKind::quickRewrite))
        names << QStringLiteral("quickRewrite");
    if (kinds.contains(GestureKind::audio))
        names << QStringLiteral("audio");
    if (kinds.contains(GestureKind::text))
        names << QStringLiteral("text");
    // No enabled kinds gives an empty string.
    return names.join(QLatin1Char(','));
}

} // namespace solvane
