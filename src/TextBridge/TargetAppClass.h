#pragma once

#include <QString>

namespace solvane {

// How an application renders its content. Web-engine applications (Chromium,
// Electron, Gecko, QtWebEngine) answer accessibility queries differently and cannot be
// trusted to read a paste the way a native toolkit does.
enum class TargetAppClass { native, webEngine };

QString caseName(TargetAppClass targetClass);

} // namespace solvane
