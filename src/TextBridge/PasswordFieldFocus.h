#pragma once

#include "Foundation/Clock.h"

#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class Accessibility;
class Workspace;

// Whether the keyboard focus is in a password field of the application in
// front. A tap of the gesture key must know it at once, on the key path,
// before it takes the keyboard: so the focus is followed as the
// accessibility bus reports it, and each newly focused element's role is
// read as it comes. A fresh probe confirms it later, for what the followed
// focus cannot see (an element whose role was still being read).
//
// Main thread.
class PasswordFieldFocus
{
public:
    // Bound on reading one focused element's role and owner.
    static constexpr Duration readTimeout = std::chrono::milliseconds(300);
    // Bound on the fresh probe as a whole.
    static constexpr Duration probeDeadline = std::chrono::milliseconds(400);

    PasswordFieldFocus(std::shared_ptr<Accessibility> accessibility, std::shared_ptr<Workspace> workspace,
                       std::shared_ptr<Clock> clock);
    ~PasswordFieldFocus();
    PasswordFieldFocus(const PasswordFieldFocus &) = delete;
    PasswordFieldFocus &operator=(const PasswordFieldFocus &) = delete;

    // Follows focus changes and the application in front from now on. Idempotent.
    void start();

    // At once, from what was followed: the element that took the focus last
    // is a password field and belongs to the application in front (another
    // application come to the front since, one the bus may not see, makes
    // it false).
    bool isFocused() const;

    // Asked afresh of the application in front: its focused element is a
    // password field. False when it cannot tell within the deadline.
    QCoro::Task<bool> probe();

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace solvane
