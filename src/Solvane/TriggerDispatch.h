#pragma once

#include "Foundation/Clock.h"
#include "Foundation/ScreenAnchor.h"
#include "Shortcuts/GestureTrigger.h"
#include "Shortcuts/ShortcutAction.h"
#include "Solvane/ShellState.h"
#include "TextBridge/FocusAssessment.h"

#include <QObject>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class Accessibility;
class AskCoordinating;
class Clock;
class KeyboardHold;
class Pasteboard;
class PasswordFieldFocus;
class PopupControlling;
class RewriteCoordinating;
class RewriteHUDPresenting;
class SelectionHint;
class TextBridging;
class Workspace;

// Turns a trigger (a Control gesture, a shortcut, a click on the field icon
// or side panel) into a rewrite or a popup at the focused field, unless the
// popup is busy. Main thread.
class TriggerDispatch : public QObject
{
public:
    // What a trigger reaches: the focused field, the coordinators and the
    // popup. The clipboard, keyboard hold, popup and ask coordinator may be
    // missing; the rest is required.
    struct Services
    {
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Accessibility> accessibility;
        // Where a reply still waiting for its field goes.
        std::shared_ptr<Pasteboard> clipboard;
        // Holds what is typed after a tap; let go when no pill opens.
        std::shared_ptr<KeyboardHold> keyboardHold;
        std::shared_ptr<PopupControlling> popup;
        std::shared_ptr<AskCoordinating> ask;
        std::shared_ptr<RewriteCoordinating> rewrite;
        // Where the busy and waiting notes show.
        std::shared_ptr<RewriteHUDPresenting> hud;
        // Whether a first tap waits for a second.
        std::shared_ptr<SelectionHint> selectionHint;
        // Asked, from a tap's first release, whether the focused element
        // takes text (without it the ask coordinator asks on the tap), and
        // from a double tap's second press to prepare the capture.
        std::shared_ptr<TextBridging> textBridge;
        // Whether a password field has the focus: a tap there takes no
        // keyboard and opens no pill, nor does one where the field's kind
        // is not known in time. Without it no field counts as one.
        std::shared_ptr<PasswordFieldFocus> passwordField;
        // Brings the sign-in window up: a gesture made while signed out
        // asks the user to sign in.
        std::function<void()> showSignIn;
    };

    // How long the field is probed for where a gesture's panel shows. The
    // panel waits for it after the copy, which runs alongside: an
    // application slow to answer (a web page's tree built on the first
    // request, a busy machine) still gets its panel at the field rather than
    // at the top of the screen.
    static constexpr Duration anchorDeadline = std::chrono::seconds(1);

    TriggerDispatch(Services services, const ShellState &state);

    static QString busyNote() { return QStringLiteral("Still writing your last message"); }
    static QString signedOutNote() { return QStringLiteral("Sign in to use Solvane."); }
    static QString waitingNote(const std::optional<QString> &appName);

    // The field's top-left corner (global, top-left origin) of the frontmost
    // other application, when it has one.
    QCoro::Task<std::optional<ScreenAnchor>> fieldAnchor();
    // Whether a new session may start now; says why not near `anchor`, and
    // puts a reply still waiting for its field on the clipboard.
    bool mayStartSession(std::optional<ScreenAnchor> anchor);
    QCoro::Task<void> dispatch(ShortcutAction action, std::optional<ScreenAnchor> anchor);
    QCoro::Task<void> handleGesture(GestureTrigger trigger);
    // The gesture watcher's question after a first tap: wait for a second?
    bool shouldWaitForDoubleTap() const;
    // The first release of a tap: the field is probed now, while the watcher
    // tells a tap from a double tap, for whichever trigger follows.
    void tapStarted();
    // The second press of a double tap: the rewrite's capture is prepared
    // while the key is down, so the copy goes at its release.
    void secondPressStarted();
    // The gesture watcher's question at a tap's first release, before it
    // takes the keyboard: not while a password field has the focus, whose
    // keys go on to it as typed.
    bool mayTakeKeyboard() const;
    // Follows the focus from now on, for mayTakeKeyboard().
    void startFollowingFocus();

private:
    struct EarlyProbes
    {
        QCoro::Task<std::optional<ScreenAnchor>> anchor;
        QCoro::Task<FocusAssessment> gate;
    };
    // At the tap's first release: whether a password field had the focus as
    // followed (the hold was not taken then), and the fresh probe of it
    // (true: no pill, a password field or one of unknown kind).
    struct PasswordProbe
    {
        bool followed = false;
        std::optional<QCoro::Task<bool>> fresh;
    };

    void showNote(const QString &text, std::optional<ScreenAnchor> anchor);
    // A gesture while signed out: the note, and the sign-in window, unless
    // one of our own windows (the sign-in window itself) is in front.
    QCoro::Task<void> askToSignIn();
    // The anchor probed since the gesture's first release, else a new probe.
    QCoro::Task<std::optional<ScreenAnchor>> takeAnchor();

    Services m_s;
    const ShellState &m_state;
    // Started at the latest first release; taken by the trigger that follows.
    std::optional<EarlyProbes> m_early;
    PasswordProbe m_password;
};

} // namespace solvane
