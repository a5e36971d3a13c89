#pragma once

#include <QString>

namespace solvane {

// What the gesture watcher emits.
enum class GestureTrigger {
    quickRewrite, // second release of a double tap
    audioBegin,   // a press lasted the hold threshold
    audioEnd,     // a substantial hold was released
    audioCancel,  // a hold was interrupted by a key, released too early or left in a chord
    tap,          // a single tap
};

inline QString gestureTriggerName(GestureTrigger trigger)
{
    switch (trigger) {
    case GestureTrigger::quickRewrite:
        return QStringLiteral("quickRewrite");
    case GestureTrigger::audioBegin:
        return QStringLiteral("audioBegin");
    case GestureTrigger::audioEnd:
        return QStringLiteral("audioEnd");
    case GestureTrigger::audioCancel:
        return QStringLiteral("audioCancel");
    case GestureTrigger::tap:
        return QStringLiteral("tap");
    }
    return {};
}

} // namespace solvane
