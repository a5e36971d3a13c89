/*
 * Permission checker scripted by a map. Any permission not in answers counts as authorized.
 * request() records each permission asked for and, when grantOnRequest is set, writes authorized
 * into answers before it reads status back. Otherwise it returns the current answer unchanged.
 * Opening system settings does nothing.
 */
#pragma once

#include "PermissionsKit/PermissionChecking.h"

#include <map>

namespace solvane {

// Answers from a table (authorized when absent); a request grants when told to.
class ScriptedPermissionChecker final : public PermissionChecking
{
public:
    PermissionStatus status(Permission permission) const override
    {
        const auto it = answers.find(permission);
        return it == answers.end() ? PermissionStatus::authorized : it->second;
    }
    QCoro::Task<PermissionStatus> request(Permission permission) override
    {
        requests.push_back(permission);
        if (grantOnRequest)
            answers[permission] = PermissionStatus::authorized;
        co_return status(permission);
    }
    void openSystemSettings(Permission) override {}

    std::map<Permission, PermissionStatus> answers;
    std::vector<Permission> requests;
    bool grantOnRequest = false;
};

} // namespace solvane
