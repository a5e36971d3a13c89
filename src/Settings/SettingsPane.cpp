/*
 * Maps each settings pane to its string id and its display title, and maps an id back to a pane.
 * Ids spell the enumerator names, while titles can differ: communication shows as "Writing style".
 * fromRaw finds a pane by comparing its argument with the id of every case.
 */
#include "Settings/SettingsPane.h"

namespace solvane {

QString SettingsPanes::id(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::howToUse:
        return QStringLiteral("howToUse");
    case SettingsPane::profile:
        return QStringLiteral("profile");
    case SettingsPane::communication:
        return QStringLiteral("communication");
    case SettingsPane::planBilling:
        return QStringLiteral("planBilling");
    case SettingsPane::privacy:
        return QStringLiteral("privacy");
    case SettingsPane::system:
        return QStringLiteral("system");
    case SettingsPane::account:
        return QStringLiteral("account");
    }
    // Reached only for a value outside the seven enumerators, such as a cast integer; the caller
    // then gets an empty string.
    return {};
}

QString SettingsPanes::title(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::howToUse:
        return QStringLiteral("How to use");
    case SettingsPane::profile:
        return QStringLiteral("Profile");
    case SettingsPane::communication:
        return QStringLiteral("Writing style");
    case SettingsPane::planBilling:
        return QStringLiteral("Plan & billing");
    case SettingsPane::privacy:
        return QStringLiteral("Privacy & Data");
    case SettingsPane::system:
        return QStringLiteral("System");
    case SettingsPane::account:
        return QStringLiteral("Account");
    }
    // As in id(): only a value outside the enumerators gets here, and it gets an empty title.
    return {};
}

std::optional<SettingsPane> SettingsPanes::fromRaw(const QString &raw)
{
    // A linear scan over all seven panes. "Profile" with a capital P matches no id and yields
    // nullopt.
    for (SettingsPane pane : allCases) {
        if (id(pane) == raw)
            return pane;
    }
    return std::nullopt;
}

} // namespace solvane
