#pragma once

#include <QtGlobal>
#include <optional>

namespace solvane {

// The onboarding steps in order; the raw value is what the furthest-step key
// stores.
enum class OnboardingStep { profile = 0, writingPrefs = 1, permissions = 2, micTest = 3, explore = 4, done = 5 };

// Exactly 0 to 5 name a step.
constexpr std::optional<OnboardingStep> onboardingStepFromRawValue(qint64 raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return OnboardingStep(int(raw));
}

constexpr int rawValue(OnboardingStep step) { return int(step); }

} // namespace solvane
