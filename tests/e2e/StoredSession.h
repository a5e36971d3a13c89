#pragma once

// End-to-end tests that start the real application one after another in one
// desktop session share its keyring: each starts by forgetting what an
// earlier one left signed in.

#include "Platform/Keychain/SecretServiceKeychain.h"

#include <QCoro/QCoroTask>

namespace solvane::test {

inline void forgetStoredSession()
{
    auto keychain = std::make_shared<SecretServiceKeychain>();
    // The application's items for the development backend on 127.0.0.1.
    const QString session = QStringLiteral("supabase-session.sb-127-auth-token");
    for (const QString &account : {session, session + QStringLiteral("-code-verifier")}) {
        QCoro::waitFor([](std::shared_ptr<Keychain> store, QString name) -> QCoro::Task<void> {
            co_await store->remove(QStringLiteral("io.solvane.app"), name);
        }(keychain, account));
    }
}

// Whether the application's session item is in the keyring, read as the
// application stores it.
inline bool storedSessionExists()
{
    return QCoro::waitFor([](std::shared_ptr<Keychain> keychain) -> QCoro::Task<bool> {
        const auto read = co_await keychain->read(QStringLiteral("io.solvane.app"),
                                                  QStringLiteral("supabase-session.sb-127-auth-token"));
        co_return read.ok() && read.value().has_value();
    }(std::make_shared<SecretServiceKeychain>()));
}

} // namespace solvane::test
