#pragma once

#include "Platform/Http/HttpClient.h"

#include <QString>

namespace solvane {

// Why a request to the backend got no reply: the user's side of the network
// (offline, a name that does not resolve, a connection that dropped), or the
// backend's own (nothing runs there, or it refused the connection) while
// the user's network is fine. The windows word the two apart: telling a
// user to check a connection that works sends them looking in the wrong
// place.
enum class BackendReach {
    network,             // the user's network, or nothing known
    localBackendStopped, // nothing runs at the local backend's address
    backendNotAnswering, // the backend's host refused or did not answer
};

BackendReach backendReach(const HttpError &error);
// A load failure that backendReach() reads as `reach`, for a failure that
// comes without its own (the account's).
HttpError unreachableError(BackendReach reach);

namespace BackendReachText {
// "Solvane's backend isn't running…": the local backend, started by
// scripts/run, is not.
QString localBackendStopped();
// The backend's host was reached but no server answered there.
QString backendNotAnswering();
// The sentence for `reach`; empty for `network`, which each window words
// in its own way.
QString sentence(BackendReach reach);
// What failed ("Couldn't save.") and what to do about it: `networkAdvice`
// ("Check your connection.") when the user's network may be the cause,
// else the backend's sentence.
QString failure(const QString &failed, const QString &networkAdvice, BackendReach reach);
} // namespace BackendReachText

} // namespace solvane
