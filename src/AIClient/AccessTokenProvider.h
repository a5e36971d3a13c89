#pragma once

#include "AIClient/BackendReach.h"
#include "Foundation/Result.h"

#include <QString>
#include <functional>

#include <QCoro/QCoroTask>

namespace solvane {

// Why no access token could be had.
struct AccessTokenError
{
    enum class Kind {
        canceled,    // the caller stopped waiting
        failed,      // not signed in, the refresh was refused...
        unreachable, // the backend could not be reached for it (`reach`)
    };
    Kind kind = Kind::failed;
    // Developer-facing detail from the account service.
    QString message;
    BackendReach reach = BackendReach::network;

    bool operator==(const AccessTokenError &) const = default;
};

using AccessTokenResult = Result<QString, AccessTokenError>;

// Gives the signed-in user's access token. With `forceRefresh` the token is
// refreshed before it is given (the server refused the last one).
class AccessTokenProvider
{
public:
    virtual ~AccessTokenProvider() = default;
    virtual QCoro::Task<AccessTokenResult> accessToken(bool forceRefresh) = 0;
};

} // namespace solvane
