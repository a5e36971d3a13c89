#pragma once

#include "Platform/Accessibility/Accessibility.h"

#include <QString>

namespace solvane {

// The role tables by which the focused element is judged, in the roles of
// the accessibility bus. A toolkit that marks a generic element (a section of
// a web page, a paragraph) as editable text is treated as a text role too:
// that is how contenteditable areas and rich editors show up on the bus.
namespace FocusRoles {

// Writable text: an entry, a text view, an editable combo box.
bool isTextRole(AccessibleRole role);
// A role that never takes text: buttons, lists, labels, images, pages...
bool isNonInputRole(AccessibleRole role);
// A text role, or a spin button (a descendant where text may go).
bool isWebTextCapableRole(AccessibleRole role);
// A top-level container: focus resting on it says nothing about the field.
bool isWindowLikeRole(AccessibleRole role);
// An anonymous container (a panel, a section, a grouping).
bool isGroupRole(AccessibleRole role);
// A scrolling container around the real field.
bool isScrollAreaRole(AccessibleRole role);
// An element of no kind of its own, or a part of a scrolling view (a scroll
// bar, a viewport): found below a focused element, it says nothing of
// whether that element takes text (Qt shows a view it draws itself, an
// editor's as a terminal's, as a generic element over its viewport and
// scroll bars).
bool tellsNothingBelow(AccessibleRole role);
// A list, table or tree, or one of their rows, items or cells: what holds
// the content of a row (GTK 4 shows a row's widgets as generic elements).
bool isListPartRole(AccessibleRole role);
// The document of a web page.
bool isWebArea(AccessibleRole role);
// A password field: never read, never probed.
bool isSecureRole(AccessibleRole role);
bool isToolbar(AccessibleRole role);
// Whether an element of this role that reports no selection has none. A
// spreadsheet's cell does not: while it is edited, its editor keeps the
// selection to itself and the cell reports none, and so does the paragraph
// of the cell's editor while its caret moves with the selection. Nor does a
// terminal: what it highlights is its primary selection, while its text
// reports a stray character at the prompt, or nothing.
bool tellsItsSelection(AccessibleRole role);

// Whether the states mark editable text that may be written.
bool statesSayEditable(const AccessibleStates &states);

// The role's name as the bus spells it ("push button", "entry"), for logs;
// "role#N" for roles without a name here.
QString roleName(AccessibleRole role);

} // namespace FocusRoles

} // namespace solvane
