#include "TextBridge/FocusedFieldGeometry.h"

#include "TextBridge/FocusRoles.h"

namespace solvane::FocusedFieldGeometry {

bool isWritingSurface(AccessibleRole role, const AccessibleStates &states)
{
    if (FocusRoles::isSecureRole(role))
        return false;
    return FocusRoles::isTextRole(role) || FocusRoles::statesSayEditable(states);
}

bool isInToolbar(const QList<AccessibleRole> &ancestorRoles)
{
    for (AccessibleRole role : ancestorRoles) {
        if (FocusRoles::isWebArea(role) || FocusRoles::isWindowLikeRole(role))
            return false;
        if (FocusRoles::isToolbar(role))
            return true;
    }
    return false;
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
        if (!fillsWindow && element->width() >= minFieldWidth && element->height() >= minFieldHeight
            && element->height() <= maxFieldHeight)
            return element;
    }
    if (caret && caret->height() >= minCaretHeight)
        return caret;
    return std::nullopt;
}

} // namespace solvane::FocusedFieldGeometry
