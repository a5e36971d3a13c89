#pragma once

#include "ScreenCapture/ScreenshotCapture.h"

#include <memory>

namespace solvane {

class Preferences;

// The user's excluded applications as the screenshot service asks for them:
// read from the settings on every call, so a change applies to the very next
// screenshot. Holds the settings weakly; without them nothing is excluded
// beyond the built-in list.
ScreenshotCapture::ExcludedBundleIDs privacyExclusions(std::weak_ptr<Preferences> preferences);

} // namespace solvane
