#pragma once

#include <QString>
#include <array>
#include <optional>

namespace solvane {

// One-tap actions a pill could offer for a selection.
enum class PopupAction { improve, expand, shorten };

namespace PopupActions {
inline constexpr std::array<PopupAction, 3> allCases{PopupAction::improve, PopupAction::expand, PopupAction::shorten};
QString rawValue(PopupAction action);
// Exactly "improve", "expand" or "shorten"; anything else gives nothing.
std::optional<PopupAction> fromRawValue(const QString &raw);
QString displayName(PopupAction action);
// The instruction sent as the request when the action is chosen.
QString instruction(PopupAction action);
} // namespace PopupActions

} // namespace solvane
