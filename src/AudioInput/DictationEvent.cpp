/*
 * Formats a dictation event for logs as its kind with its payload, such as final("hi") or
 * level(0.5); a failed event with no error prints as failed(?).
 */
#include "AudioInput/DictationEvent.h"

namespace solvane {

QString DictationEvent::debugDescription() const
{
    switch (kind) {
    case Kind::partial: return QStringLiteral("partial(\"%1\")").arg(text);
    case Kind::final: return QStringLiteral("final(\"%1\")").arg(text);
    case Kind::silenceStopped: return QStringLiteral("silenceStopped(\"%1\")").arg(text);
    case Kind::failed:
        return QStringLiteral("failed(%1)").arg(error ? error->debugDescription() : QStringLiteral("?"));
    case Kind::level: return QStringLiteral("level(%1)").arg(double(level));
    }
    return QStringLiteral("?");
}

} // namespace solvane
