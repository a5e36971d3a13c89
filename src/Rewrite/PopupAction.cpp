/*
 * Maps each PopupAction to its wire string, its label and the instruction text sent for it, and
 * maps a wire string back to an action. Each switch covers all three cases, so the trailing empty
 * return runs only for a value outside the enum.
 */
#include "Rewrite/PopupAction.h"

namespace solvane::PopupActions {

QString rawValue(PopupAction action)
{
    switch (action) {
    case PopupAction::improve: return QStringLiteral("improve");
    case PopupAction::expand: return QStringLiteral("expand");
    case PopupAction::shorten: return QStringLiteral("shorten");
    }
    return {};
}

// Searches allCases through rawValue, so the two directions cannot drift apart without a second
// table. The comparison is case-sensitive, e.g. "Improve" gives nullopt.
std::optional<PopupAction> fromRawValue(const QString &raw)
{
    for (PopupAction action : allCases) {
        if (rawValue(action) == raw)
            return action;
    }
    return std::nullopt;
}

QString displayName(PopupAction action)
{
    switch (action) {
    case PopupAction::improve: return QStringLiteral("Improve writing");
    case PopupAction::expand: return QStringLiteral("Expand");
    case PopupAction::shorten: return QStringLiteral("Shorten");
    }
    return {};
}

QString instruction(PopupAction action)
{
    switch (action) {
    case PopupAction::improve: return QStringLiteral("Improve the writing of the selected text.");
    case PopupAction::expand: return QStringLiteral("Expand on the selected text, adding helpful details.");
    case PopupAction::shorten: return QStringLiteral("Shorten the selected text while preserving its meaning.");
    }
    return {};
}

} // namespace solvane::PopupActions
