#pragma once

#include "AIClient/AccessTokenProvider.h"
#include "Account/AccountError.h"
#include "Foundation/Result.h"

#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountService;

// Gives the signed-in user's access token to a backend client; with
// `forceRefresh` the session is refreshed first. Fails with the account
// service's own error.
class AccountTokenProvider
{
public:
    virtual ~AccountTokenProvider() = default;
    virtual QCoro::Task<Result<QString, AccountError>> accessToken(bool forceRefresh) = 0;
};

// Gives the signed-in user's id, or nothing when nobody is signed in (or the
// session cannot be read). Never fails.
class AccountUserIDProvider
{
public:
    virtual ~AccountUserIDProvider() = default;
    virtual QCoro::Task<std::optional<QString>> userID() = 0;
};

// Both providers over one account service, which it keeps alive.
class AccountServiceProviders final : public AccountTokenProvider, public AccountUserIDProvider
{
public:
    explicit AccountServiceProviders(std::shared_ptr<AccountService> service);

    // accessToken(forceRefresh) of the service, token or failure unchanged.
    QCoro::Task<Result<QString, AccountError>> accessToken(bool forceRefresh) override;
    // The current session's userID; nothing without a session or on failure.
    QCoro::Task<std::optional<QString>> userID() override;

private:
    std::shared_ptr<AccountService> m_service;
};

// The AI and transcription clients' token provider over the account service.
// A failure becomes AccessTokenError::failed carrying the account error's
// description (never a token).
class AccountAccessTokenAdapter final : public AccessTokenProvider
{
public:
    explicit AccountAccessTokenAdapter(std::shared_ptr<AccountTokenProvider> provider);

    QCoro::Task<AccessTokenResult> accessToken(bool forceRefresh) override;

private:
    std::shared_ptr<AccountTokenProvider> m_provider;
};

} // namespace solvane
