/*
 * Maps each of the three shortcut actions to its stored name, its label and its default
 * combination, and maps a stored name back to its action.
 */
#include "Shortcuts/ShortcutAction.h"

namespace solvane::ShortcutActions {

namespace {
// All three defaults share command, option and control, so they differ only by key code.
constexpr uint32_t commandOptionControl = KeyCombo::Modifiers::command | KeyCombo::Modifiers::option | KeyCombo::Modifiers::control;
}

QString rawValue(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::instantRewrite:
        return QStringLiteral("instantRewrite");
    case ShortcutAction::popupPrompt:
        return QStringLiteral("popupPrompt");
    case ShortcutAction::screenshotPopup:
        return QStringLiteral("screenshotPopup");
    }
    // A value outside the three enumerators ends here with an empty string.
    return {};
}

std::optional<ShortcutAction> fromRawValue(const QString &raw)
{
    // The comparison is case-sensitive, so "InstantRewrite" gives nothing.
    for (ShortcutAction action : allCases) {
        if (rawValue(action) == raw)
            return action;
    }
    return std::nullopt;
}

QString displayName(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::instantRewrite:
        return QStringLiteral("Quick rewrite");
    case ShortcutAction::popupPrompt:
        return QStringLiteral("Contextual writing (Text)");
    case ShortcutAction::screenshotPopup:
        return QStringLiteral("Contextual writing (Audio)");
    }
    return {};
}

KeyCombo defaultCombo(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::instantRewrite:
        return KeyCombo{15, KeyCombo::Modifiers(commandOptionControl)};
    case ShortcutAction::popupPrompt:
        return KeyCombo{40, KeyCombo::Modifiers(commandOptionControl)};
    case ShortcutAction::screenshotPopup:
        return KeyCombo{1, KeyCombo::Modifiers(commandOptionControl)};
    }
    // A value outside the enumerators gets key code 0 with no modifiers.
    return {};
}

} // namespace solvane::ShortcutActions
