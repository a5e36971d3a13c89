/*
 * Maps each AccessibilityError to a stable number and a readable name; a value outside the listed
 * enumerators falls back to the code and name of failed.
 */
#include "Platform/Accessibility/Accessibility.h"

namespace solvane {

// Codes run from 1 to 5, so 0 never stands for an error.
int accessibilityErrorCode(AccessibilityError error)
{
    switch (error) {
    case AccessibilityError::notEnabled: return 1;
    case AccessibilityError::timedOut: return 2;
    case AccessibilityError::invalidElement: return 3;
    case AccessibilityError::notSupported: return 4;
    case AccessibilityError::failed: return 5;
    }
    return 5;
}

// Each name is spelled exactly as its enumerator.
QString accessibilityErrorName(AccessibilityError error)
{
    switch (error) {
    case AccessibilityError::notEnabled: return QStringLiteral("notEnabled");
    case AccessibilityError::timedOut: return QStringLiteral("timedOut");
    case AccessibilityError::invalidElement: return QStringLiteral("invalidElement");
    case AccessibilityError::notSupported: return QStringLiteral("notSupported");
    case AccessibilityError::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

} // namespace solvane
