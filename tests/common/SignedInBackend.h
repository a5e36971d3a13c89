#pragma once

#include "Account/InMemorySessionKeychain.h"
#include "Account/SupabaseAccountService.h"
#include "LocalBackend.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace solvane::test {

// The local backend with the application's account service signed in to it
// as a new confirmed user: where every test of a service that talks to the
// backend over real HTTP starts. Inherit it next to ::testing::Test and call
// start() from SetUp. Needs the Account, AccountFakes and local backend
// fixture libraries.
struct SignedInBackend {
    std::unique_ptr<LocalBackend> backend = std::make_unique<LocalBackend>();
    std::shared_ptr<SupabaseAccountService> account;
    std::optional<LocalBackend::User> user;

    // The service's options in these tests: no refresh but the ones a test
    // makes, and one deadline of 10 s per request.
    static SupabaseAuthOptions accountOptions()
    {
        SupabaseAuthOptions options;
        options.autoRefresh = false;
        options.requestTimeout = seconds(10);
        options.clock = Clock::system();
        options.wallClock = std::make_shared<SystemWallClock>();
        return options;
    }

    AccountConfig accountConfig() const { return AccountConfig{QUrl(backend->url()), backend->publishableKey()}; }

    // The account service over `http`, signed in as a new confirmed user.
    ::testing::AssertionResult start(std::shared_ptr<HttpClient> http)
    {
        if (!backend->isRunning())
            return ::testing::AssertionFailure() << "the local backend did not start\n" << backend->log().toStdString();
        account = std::make_shared<SupabaseAccountService>(accountConfig(), std::move(http),
                                                           std::make_shared<InMemorySessionKeychain>(), accountOptions());
        user = backend->createConfirmedUser();
        if (!user)
            return ::testing::AssertionFailure() << "no confirmed user";
        if (!awaitWithin(account->signInEmail(user->email, user->password)))
            return ::testing::AssertionFailure() << "the sign-in failed";
        return ::testing::AssertionSuccess();
    }
};

} // namespace solvane::test
