#pragma once

#include <QString>

namespace solvane {

// Verdict on the focused element of the frontmost application.
enum class FocusAssessment {
    editable, // takes text: a paste goes straight in
    nonInput, // known not to take text (a button, a list, a page itself)
    unknown,  // cannot be judged, or the application does not answer
    none,     // nothing focused, and the application affirms it (or there is no application)
};

// The case name as declared, used in decision-trace logs.
QString caseName(FocusAssessment assessment);

} // namespace solvane
