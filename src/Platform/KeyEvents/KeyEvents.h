#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Result.h"
#include "Platform/KeyEvents/KeyChord.h"

#include <QCoro/QCoroTask>

namespace solvane {

enum class KeyEventError {
    unavailable, // no display, or it cannot take synthetic input
    failed,      // the events could not be sent
    cancelled,   // the token was cancelled while waiting for the user's keys
};

// Synthetic key presses into whatever window has the keyboard focus.
class KeyEvents
{
public:
    virtual ~KeyEvents() = default;

    // Types `chord` into the focused window: first waits (bounded) until the
    // user has let go of every modifier key, so that a held Alt or Super does
    // not turn Control+V into another shortcut, then presses the modifiers
    // and the key and releases them in reverse order. The events are marked
    // as our own (SyntheticInputMarker) for the key monitor.
    virtual QCoro::Task<Result<Unit, KeyEventError>> post(KeyChord chord, CancellationToken token = {}) = 0;
};

} // namespace solvane
