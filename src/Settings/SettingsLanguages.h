#pragma once

#include <QStringList>

namespace solvane {

// The languages the profile offers, by the display name stored in it.
const QStringList &settingsLanguages();

} // namespace solvane
