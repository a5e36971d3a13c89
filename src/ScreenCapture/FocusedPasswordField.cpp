/*
 * Checks whether an application's focused element is a password field by walking accessibility
 * from the application element to its focused element to that element's role. isActive takes the
 * pid of the frontmost application and hands it to isActiveIn, and every lookup that fails or
 * times out yields false.
 */
#include "ScreenCapture/FocusedPasswordField.h"

#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Workspace/Workspace.h"

namespace solvane::FocusedPasswordField {

QCoro::Task<bool> isActive(Workspace &workspace, Accessibility &accessibility, Duration timeout)
{
    const auto front = co_await workspace.frontmostApplication();
    if (!front)
        co_return false;
    co_return co_await isActiveIn(front->pid, accessibility, timeout);
}

QCoro::Task<bool> isActiveIn(qint32 pid, Accessibility &accessibility, Duration timeout)
{
    if (!accessibility.isTrusted())
        co_return false;
    const auto application = co_await accessibility.applicationElement(pid, timeout);
    if (!application)
        co_return false;
    const auto focused = co_await accessibility.focusedElement(application.value(), timeout);
    // The lookup can succeed yet report no focused element, so both the result and the element it
    // holds are checked.
    if (!focused || !focused.value())
        co_return false;
    const AccessibleElement element = *focused.value();
    const auto role = co_await accessibility.role(element, timeout);
    co_return role && role.value() == AccessibleRole::passwordText;
}

} // namespace solvane::FocusedPasswordField
