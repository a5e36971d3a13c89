#pragma once

#include "Foundation/Clock.h"

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class Accessibility;
class TerminalProcesses;
class Workspace;

// Whether the keyboard focus is in a password field. A tap of the gesture
// key must know it at once, on the key path, before it takes the keyboard:
// so the focus is followed as the accessibility bus reports it, and each
// newly focused element's kind is read as it comes. A fresh probe confirms
// it later, for what the followed focus cannot see (an element whose kind
// was still being read, an application slow to answer).
//
// A password field is: an element the bus calls one; a text element that
// draws its text as mask characters only (GTK 4 hides text in entries the
// bus calls plain text); a password field of our own windows; a local
// terminal waiting for a line typed unseen (a `sudo` prompt). Emacs's own
// password prompts (in its minibuffer) cannot be told.
//
// Main thread.
class PasswordFieldFocus
{
public:
    // Bound on reading one focused element's kind and owner.
    static constexpr Duration readTimeout = std::chrono::milliseconds(300);
    // Bound on the fresh probe as a whole. An application that has not told
    // the field's kind by then leaves it unknown. An application whose focus
    // is found only by searching its window (one that reports no focus, with
    // a large tree) may take most of it; the keyboard stays held meanwhile.
    static constexpr Duration probeDeadline = std::chrono::milliseconds(2000);

    // What the fresh probe found.
    enum class Kind {
        password,
        // The focus is somewhere else, or in an application the bus does
        // not see (or no application at all): nothing there is known to
        // hide what is typed.
        other,
        // The application did not tell in time, or its answer could not be
        // read.
        unknown,
    };

    struct Sources
    {
        std::shared_ptr<Accessibility> accessibility;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Clock> clock;
        // Local terminals where typing may be secret; may be missing.
        std::shared_ptr<TerminalProcesses> terminals;
        // Whether one of our own windows has the focus in a field that hides
        // what is typed; may be missing. Our own process is left out of the
        // rest (its windows come to the front without the application we
        // act on changing).
        std::function<bool()> ownFieldHidesText;
    };

    explicit PasswordFieldFocus(Sources sources);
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
    // it false; an owner or a front that could not be read does not), or
    // one of our own windows or a terminal in front where typing may be secret.
    bool isFocused() const;

    // Asked afresh, within probeDeadline.
    QCoro::Task<Kind> probe();

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace solvane
