#pragma once

#include <QString>

namespace solvane {

// What a paste that went through was seen to do.
enum class PasteOutcome {
    read,             // the application read the reply; what became of its selection is not shown
    selectionReplaced, // its selection was seen to go, and the reply was read in its place
};

QString caseName(PasteOutcome outcome);

} // namespace solvane
