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
