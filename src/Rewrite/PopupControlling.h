#pragma once

#include "Rewrite/PopupOccupancy.h"
#include "Rewrite/PopupPresenting.h"

#include <functional>
#include <memory>

namespace solvane {

class SpeechDictating;

// The popup as the application shell drives it, beyond what an ask session
// needs: whether a new session may start, whether the pill is up where the
// user is, the dictation factory and the presence callback. Main thread.
class PopupControlling : public PopupPresenting
{
public:
    using PopupPresenting::PopupPresenting;

    using DictatorFactory = std::function<std::shared_ptr<SpeechDictating>(bool autoStopOnSilence)>;

    virtual PopupOccupancy occupancy() const = 0;
    // The pill is visible on the current desktop and belongs to the frontmost application.
    virtual bool isUpHere() const = 0;
    virtual void setMakeDictator(DictatorFactory factory) = 0;
    // Called with true when the pill comes up, false when it goes.
    virtual void setOnPresenceChanged(std::function<void(bool)> callback) = 0;
    // A tap while the pill is up here: the pill takes the keyboard (and the
    // keys held since the tap), if it does not have it already.
    virtual void takeKeyboard() {}
    // The pill is visible and shows only how a request ended (a failure, the
    // weekly limit, or the reply left on the clipboard), with no field to
    // type in: a tap opens a new pill in its place.
    virtual bool showsOutcome() const { return false; }
    // A double tap while the pill has the keyboard acts on the window the
    // user works in: the pill puts itself away (what is in it comes back in
    // the next one, as after a click outside) and the keyboard goes back to
    // that window. Resolves once that window is active again or the wait for
    // it is over; false, with nothing done, when the pill did not have the
    // keyboard or is busy.
    virtual QCoro::Task<bool> giveKeyboardBack() { co_return false; }
    // Forgets a request kept since it failed (signing out: it may hold
    // what the user would not leave for the next one).
    virtual void forgetUnsentRequest() {}
};

} // namespace solvane
