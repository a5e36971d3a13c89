#pragma once

#include <QSet>
#include <QString>

namespace solvane {

// Applications whose windows are never captured: password managers, wallets
// and authenticators, by desktop-entry id.
namespace SensitiveApps {

// Stored in lower case.
const QSet<QString> &builtinExcludedBundleIDs();

// Whether `bundleID` is built in or in the user's list; letter case is
// ignored on both sides.
bool isBlocked(const QString &bundleID, const QSet<QString> &userExcluded);

} // namespace SensitiveApps
} // namespace solvane
