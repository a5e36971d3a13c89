/*
 * Sorts load failures by where they failed and words the backend-side cases for users.
 * backendReach and unreachableError map each backend case to one HttpError code and back. network
 * becomes Code::other, which backendReach's default reads as network again.
 */
#include "AIClient/BackendReach.h"

namespace solvane {

BackendReach backendReach(const HttpError &error)
{
    switch (error.code) {
    case HttpError::Code::localServerNotRunning:
        return BackendReach::localBackendStopped;
    // A refused connection: the host answered, so the way to it works.
    case HttpError::Code::cannotConnectToHost:
        return BackendReach::backendNotAnswering;
    default:
        return BackendReach::network;
    }
}

HttpError unreachableError(BackendReach reach)
{
    switch (reach) {
    case BackendReach::localBackendStopped: return HttpError{HttpError::Code::localServerNotRunning};
    case BackendReach::backendNotAnswering: return HttpError{HttpError::Code::cannotConnectToHost};
    case BackendReach::network: break;
    }
    // Reached for network and for any value outside the enumerators.
    return HttpError{HttpError::Code::other};
}

namespace BackendReachText {

QString localBackendStopped()
{
    return QStringLiteral("Solvane's backend isn't running. Start it with scripts/run, then try again.");
}

QString backendNotAnswering()
{
    return QStringLiteral("Solvane's server isn't answering. Try again in a few minutes.");
}

QString sentence(BackendReach reach)
{
    switch (reach) {
    case BackendReach::localBackendStopped: return localBackendStopped();
    case BackendReach::backendNotAnswering: return backendNotAnswering();
    case BackendReach::network: break;
    }
    return {};
}

QString failure(const QString &failed, const QString &networkAdvice, BackendReach reach)
{
    const QString backend = sentence(reach);
    // With network, sentence() is empty and the advice is used: failure("Couldn't save.", "Check
    // your connection.", network) gives "Couldn't save. Check your connection."
    return failed + QLatin1Char(' ') + (backend.isEmpty() ? networkAdvice : backend);
}

} // namespace BackendReachText

} // namespace solvane
