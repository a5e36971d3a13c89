#pragma once

#include "Shortcuts/KeyCombo.h"

#include <QString>
#include <array>
#include <optional>

namespace solvane {

// The three things a global shortcut can start.
enum class ShortcutAction { instantRewrite, popupPrompt, screenshotPopup };

namespace ShortcutActions {
inline constexpr std::array<ShortcutAction, 3> allCases{ShortcutAction::instantRewrite, ShortcutAction::popupPrompt,
                                                         ShortcutAction::screenshotPopup};
QString rawValue(ShortcutAction action);
// Exact match of one of the three raw values; anything else gives nothing.
std::optional<ShortcutAction> fromRawValue(const QString &raw);
QString displayName(ShortcutAction action);
KeyCombo defaultCombo(ShortcutAction action);
} // namespace ShortcutActions

} // namespace solvane
