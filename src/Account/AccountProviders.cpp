/*
 * Adapts an AccountService to the narrower provider interfaces. AccountServiceProviders forwards
 * token and user-id requests to the service, and AccountAccessTokenAdapter sits over any
 * AccountTokenProvider to turn its AccountError into the AccessTokenError that the AI and
 * transcription clients expect.
 */
#include "Account/AccountProviders.h"

#include "Account/AccountService.h"

namespace solvane {

AccountServiceProviders::AccountServiceProviders(std::shared_ptr<AccountService> service)
    : m_service(std::move(service))
{
}

QCoro::Task<Result<QString, AccountError>> AccountServiceProviders::accessToken(bool forceRefresh)
{
    // Keeps the service alive across the await even if the holder lets go.
    const std::shared_ptr<AccountService> service = m_service;
    AccountService::TokenResult result = co_await service->accessToken(forceRefresh);
    co_return result;
}

QCoro::Task<std::optional<QString>> AccountServiceProviders::userID()
{
    const std::shared_ptr<AccountService> service = m_service;
    const AccountService::SessionResult session = co_await service->currentSession();
    // A failed session read and an absent session both give nothing, so this task never reports an
    // error.
    if (!session || !session.value())
        co_return std::nullopt;
    std::optional<QString> id = session.value()->userID;
    co_return id;
}

AccountAccessTokenAdapter::AccountAccessTokenAdapter(std::shared_ptr<AccountTokenProvider> provider)
    : m_provider(std::move(provider))
{
}

QCoro::Task<AccessTokenResult> AccountAccessTokenAdapter::accessToken(bool forceRefresh)
{
    // A local copy keeps the provider alive across the await, as the service copy does above.
    const std::shared_ptr<AccountTokenProvider> provider = m_provider;
    const Result<QString, AccountError> result = co_await provider->accessToken(forceRefresh);
    if (!result) {
        const AccountError &error = result.error();
        // Network failures keep their reach so the client can tell the user's network from the
        // backend; every other kind collapses into `failed` with only the description.
        if (error.kind() == AccountError::Kind::network)
            co_return AccessTokenError{AccessTokenError::Kind::unreachable, error.debugDescription(), error.reach()};
        co_return AccessTokenError{AccessTokenError::Kind::failed, error.debugDescription()};
    }
    co_return result.value();
}

} // namespace solvane
