#pragma once

#include <QString>

namespace solvane {

// Verdict on the focused element of the frontmost application.
enum class FocusAssessment {
    editable,   // takes text: a paste goes straight in
    nonInput,   // known not to take text (a button, a list, a page itself)
    unknown,    // answered, but what it is cannot be told from the answers
    unanswered, // the focus, or what it is, was not told in time (a busy bus or application)
    none,       // nothing focused, and the application affirms it (or there is no application)
};

// The case name as declared, used in decision-trace logs.
QString caseName(FocusAssessment assessment);

} // namespace solvane
