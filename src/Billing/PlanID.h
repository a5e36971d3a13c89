#pragma once

#include <QString>
#include <optional>

namespace solvane {

// The user's plan.
enum class PlanID { free, pro };

// "free" / "pro".
QString rawValue(PlanID plan);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<PlanID> planIDFromRawValue(const QString &text);

} // namespace solvane
