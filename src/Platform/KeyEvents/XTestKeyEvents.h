#pragma once

#include "Foundation/Clock.h"
#include "Platform/KeyEvents/KeyEvents.h"
#include "Platform/KeyEvents/KeyboardHold.h"

#include <memory>
#include <mutex>

namespace solvane {

// Key presses through the XTest extension, into the window with the
// keyboard focus. The X calls run on a worker thread, one injection at a time.
// A keyboard hold, when there is one, lets go of the keyboard for the length
// of each chord, which would otherwise come back to us instead of reaching
// the focused window. A connection the server closed (another client killed
// it) is opened again for the next chord.
class XTestKeyEvents final : public KeyEvents
{
public:
    // How long to wait for the user to let go of modifier keys before
    // typing anyway, and how often to look.
    static constexpr Duration modifierReleaseLimit = std::chrono::milliseconds(1000);
    static constexpr Duration modifierPollInterval = std::chrono::milliseconds(10);

    explicit XTestKeyEvents(std::shared_ptr<Clock> clock, std::shared_ptr<KeyboardHold> hold = nullptr);
    ~XTestKeyEvents() override;

    bool isValid() const;

    QCoro::Task<Result<Unit, KeyEventError>> post(KeyChord chord, CancellationToken token = {}) override;

private:
    struct Display;
    bool modifiersHeld();
    bool inject(const KeyChord &chord);

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<KeyboardHold> m_hold;
    std::unique_ptr<Display> m_display;
    std::mutex m_mutex;
};

} // namespace solvane
