#pragma once

#include "Platform/Accessibility/Accessibility.h"

#include <QList>
#include <QRect>
#include <optional>

namespace solvane {

// Geometry rules of the focused-field probe. Rectangles are screen pixels,
// origin top-left (the bus's and Qt's global coordinates alike).
namespace FocusedFieldGeometry {

// An element fills its window when its width and height are each at least this share.
inline constexpr double fillsWindowShare = 0.9;
inline constexpr int minFieldWidth = 24;
inline constexpr int minFieldHeight = 12;
inline constexpr int maxFieldHeight = 400;
inline constexpr int minCaretHeight = 4;

// A field the user writes in: a text role, or anything the toolkit marks as
// editable text; never a password field.
bool isWritingSurface(AccessibleRole role, const AccessibleStates &states);

// Whether the element sits in a toolbar (nearest ancestor first); a web page
// or a window on the way up ends the search.
bool isInToolbar(const QList<AccessibleRole> &ancestorRoles);

// One block (a paragraph, a heading, an item of a list) of a larger text:
// word processors make each paragraph of a document an element of its own,
// whose frame is a band across the page, not the field the user writes in.
bool isTextBlock(AccessibleRole role);

// Among the ancestors (nearest first), the index of the text a block belongs
// to: the nearest document or text field, none past a window.
std::optional<qsizetype> enclosingText(const QList<AccessibleRole> &ancestorRoles);

// `rect` moved and cut to lie within `window`: a part outside is cut off, a
// rectangle wholly beside it shrinks to nothing along the nearest edge.
QRect clampedTo(const QRect &rect, const QRect &window);

// The field's own frame, clipped to its window, when it has a usable size
// and is not the whole window (however tall it is); else none.
std::optional<QRect> fieldFrame(std::optional<QRect> element, std::optional<QRect> window);

// The part of `element` inside `window`; none when nothing of it is.
std::optional<QRect> visibleFrame(std::optional<QRect> element, std::optional<QRect> window);

// Where floating displays go: the field's frame, clipped to its window, when
// it has a usable size and does not fill the window; else the caret (or
// selection) clamped to the window, when what is left is tall enough (also
// when nothing of the frame lies inside the window); else none.
std::optional<QRect> anchor(std::optional<QRect> element, std::optional<QRect> caret, std::optional<QRect> window);

} // namespace FocusedFieldGeometry

} // namespace solvane
