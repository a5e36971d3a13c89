/*
 * Gives each case of four text-bridge enums its name exactly as declared, for decision-trace logs;
 * the overloads share no state and are chosen by argument type.
 */
#include "TextBridge/FocusAssessment.h"
#include "TextBridge/PasteOutcome.h"
#include "TextBridge/TargetAppClass.h"
#include "TextBridge/TextBridgeError.h"

namespace solvane {

QString caseName(FocusAssessment assessment)
{
    switch (assessment) {
    case FocusAssessment::editable: return QStringLiteral("editable");
    case FocusAssessment::nonInput: return QStringLiteral("nonInput");
    case FocusAssessment::unknown: return QStringLiteral("unknown");
    case FocusAssessment::unanswered: return QStringLiteral("unanswered");
    case FocusAssessment::none: return QStringLiteral("none");
    }
    // Reached only by a value outside the declared cases, such as a cast integer, which comes back
    // as an empty string rather than a name.
    return {};
}

QString caseName(TargetAppClass targetClass)
{
    switch (targetClass) {
    case TargetAppClass::native: return QStringLiteral("native");
    case TargetAppClass::webEngine: return QStringLiteral("webEngine");
    }
    return {};
}

QString caseName(TextBridgeError error)
{
    switch (error) {
    case TextBridgeError::accessibilityPermissionDenied: return QStringLiteral("accessibilityPermissionDenied");
    case TextBridgeError::pasteboardTimeout: return QStringLiteral("pasteboardTimeout");
    case TextBridgeError::syntheticEventFailed: return QStringLiteral("syntheticEventFailed");
    case TextBridgeError::pasteNotConsumed: return QStringLiteral("pasteNotConsumed");
    case TextBridgeError::pasteNotTaken: return QStringLiteral("pasteNotTaken");
    case TextBridgeError::pasteSupplanted: return QStringLiteral("pasteSupplanted");
    case TextBridgeError::pasteNotSent: return QStringLiteral("pasteNotSent");
    case TextBridgeError::canceled: return QStringLiteral("canceled");
    }
    // The same fallback as the other overloads: an undeclared error logs with an empty name.
    return {};
}

QString caseName(PasteOutcome outcome)
{
    switch (outcome) {
    case PasteOutcome::read: return QStringLiteral("read");
    case PasteOutcome::selectionReplaced: return QStringLiteral("selectionReplaced");
    }
    return {};
}

} // namespace solvane
