/*
 * Decides from roles, states and screen rectangles whether a focused element is a field the user
 * writes in, and where floating displays should be anchored. The role tests read ancestor role
 * lists nearest first and stop at a window (or, for the toolbar test, also at a web page). The
 * rectangle functions clip an element's frame to its window, reject frames that are too small or
 * that cover nearly the whole window, and fall back to the caret clamped to the window's edges.
 */
#include "TextBridge/FocusedFieldGeometry.h"

#include "TextBridge/FocusRoles.h"

#include <algorithm>

namespace solvane::FocusedFieldGeometry {

bool isWritingSurface(AccessibleRole role, const AccessibleStates &states)
{
    // The secure role is tested first, so a password field whose states say editable still answers
    // false.
    if (FocusRoles::isSecureRole(role))
        return false;
    return FocusRoles::isTextRole(role) || FocusRoles::statesSayEditable(states);
}

bool isInToolbar(const QList<AccessibleRole> &ancestorRoles)
{
    for (AccessibleRole role : ancestorRoles) {
        // On each step the page or window test comes before the toolbar test, so a toolbar above
        // the page or window is never reached.
        if (FocusRoles::isWebArea(role) || FocusRoles::isWindowLikeRole(role))
            return false;
        if (FocusRoles::isToolbar(role))
            return true;
    }
    return false;
}

bool isTextBlock(AccessibleRole role)
{
    return role == AccessibleRole::paragraph || role == AccessibleRole::heading || role == AccessibleRole::listItem;
}

std::optional<qsizetype> enclosingText(const QList<AccessibleRole> &ancestorRoles)
{
    // The returned index is into the ancestor list, so 0 means the nearest ancestor.
    for (qsizetype index = 0; index < ancestorRoles.size(); ++index) {
        const AccessibleRole role = ancestorRoles[index];
        if (FocusRoles::isWindowLikeRole(role))
            return std::nullopt;
        if (FocusRoles::isTextRole(role) || role == AccessibleRole::documentText || role == AccessibleRole::documentFrame
            || role == AccessibleRole::documentWeb || role == AccessibleRole::documentEmail)
            return index;
    }
    return std::nullopt;
}

QRect clampedTo(const QRect &rect, const QRect &window)
{
    // Edges as half-open coordinates, so a zero-width caret keeps its place.
    const int left = std::clamp(rect.x(), window.x(), window.x() + window.width());
    const int right = std::clamp(rect.x() + rect.width(), window.x(), window.x() + window.width());
    const int top = std::clamp(rect.y(), window.y(), window.y() + window.height());
    const int bottom = std::clamp(rect.y() + rect.height(), window.y(), window.y() + window.height());
    // Example: rect (50,10,0,20) in window (0,0,40,100) gives left = right = 40, top 10, bottom
    // 30, so a zero-width rectangle (40,10,0,20) on the window's right edge.
    return QRect(left, top, right - left, bottom - top);
}

std::optional<QRect> visibleFrame(std::optional<QRect> element, std::optional<QRect> window)
{
    if (!element)
        return std::nullopt;
    // An empty window, such as one of unknown size, leaves the element unclipped.
    const QRect visible = window && !window->isEmpty() ? element->intersected(*window) : *element;
    if (visible.isEmpty())
        return std::nullopt;
    return visible;
}

std::optional<QRect> fieldFrame(std::optional<QRect> element, std::optional<QRect> window)
{
    if (!element)
        return std::nullopt;
    QRect visible = *element;
    if (window && !window->isEmpty())
        visible = element->intersected(*window);
    if (visible.isEmpty() || visible.width() < minFieldWidth || visible.height() < minFieldHeight)
        return std::nullopt;
    // Example: with a 1000x800 window, a visible 950x720 frame meets 900 and 720, so it fills the
    // window and gives none.
    const bool fillsWindow = window && window->width() > 0 && visible.width() >= fillsWindowShare * window->width()
                             && visible.height() >= fillsWindowShare * window->height();
    if (fillsWindow)
        return std::nullopt;
    return visible;
}

std::optional<QRect> anchor(std::optional<QRect> element, std::optional<QRect> caret, std::optional<QRect> window)
{
    // A scrolled text view reports the extents of all its text, most of it
    // outside the window: only the part inside the window is the field.
    if (element && window && !window->isEmpty()) {
        const QRect visible = element->intersected(*window);
        element = visible.isEmpty() ? std::nullopt : std::optional<QRect>(visible);
    }
    if (element) {
        const bool fillsWindow = window && window->width() > 0
                                 && element->width() >= fillsWindowShare * window->width()
                                 && element->height() >= fillsWindowShare * window->height();
        // Unlike fieldFrame, this also caps the height at maxFieldHeight: a 500-pixel-tall field
        // falls back to the caret here, while fieldFrame still reports its frame.
        if (!fillsWindow && element->width() >= minFieldWidth && element->height() >= minFieldHeight
            && element->height() <= maxFieldHeight)
            return element;
    }
    // The caret or selection of a scrolled view can lie outside the window
    // too: what is left of it at the window's edge is the anchor.
    if (caret && window && !window->isEmpty())
        caret = clampedTo(*caret, *window);
    // A caret lying wholly above the window clamps to height 0 and fails this test, giving none.
    if (caret && caret->height() >= minCaretHeight)
        return caret;
    return std::nullopt;
}

} // namespace solvane::FocusedFieldGeometry
