#pragma once

#include <QString>
#include <array>
#include <optional>

namespace solvane {

// The seven panes of the settings window, in declaration order.
enum class SettingsPane { howToUse, profile, communication, planBilling, privacy, system, account };

class SettingsPanes
{
public:
    static constexpr std::array<SettingsPane, 7> allCases{
        SettingsPane::howToUse, SettingsPane::profile, SettingsPane::communication, SettingsPane::planBilling,
        SettingsPane::privacy,  SettingsPane::system,  SettingsPane::account};
    // The home window's sidebar.
    static constexpr std::array<SettingsPane, 2> home{SettingsPane::howToUse, SettingsPane::communication};
    // The settings modal's sidebar: System comes before Privacy & Data.
    static constexpr std::array<SettingsPane, 5> modal{SettingsPane::profile, SettingsPane::planBilling,
                                                       SettingsPane::system, SettingsPane::privacy,
                                                       SettingsPane::account};

    // The raw value, which is also the pane's id.
    static QString id(SettingsPane pane);
    static QString title(SettingsPane pane);
    // Exact, case-sensitive match on the raw value.
    static std::optional<SettingsPane> fromRaw(const QString &raw);
};

} // namespace solvane
