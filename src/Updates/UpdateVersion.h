#pragma once

#include <QString>
#include <optional>

namespace solvane {

// Orders release versions such as "1.4.0", "1.10.0" or "1.4.0-rc1": the
// dot-separated numbers compare numerically, a missing number counts as 0,
// and a pre-release (anything after "-") comes before the release itself.
// Nothing when either text is not a version.
std::optional<int> compareVersions(const QString &a, const QString &b);

// True only when `candidate` is a version strictly newer than `current`.
bool isNewerVersion(const QString &candidate, const QString &current);

} // namespace solvane
