#pragma once

#include "Account/WritingPrefsRow.h"
#include "Preferences/StylePreferences.h"

namespace solvane {

// Translates the writing style between the options the application offers
// ("Super Polished", emoji "Balanced") and the backend's column values
// ("premium_polished", "normal").
namespace StyleNormalizer {

// Case-insensitive; anything the backend would refuse, or unset, becomes
// that column's default ("professional", "medium", "balanced", "polished",
// "none").
WritingPrefsRow::Values toServer(const StylePreferences &style);
// Every field present; values are capitalised, not filtered.
StylePreferences toApp(const WritingPrefsRow::Values &values);

} // namespace StyleNormalizer

} // namespace solvane
