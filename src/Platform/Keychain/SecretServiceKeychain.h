#pragma once

#include "Platform/Keychain/Keychain.h"

namespace solvane {

// The freedesktop Secret Service (gnome-keyring, KeePassXC, ...) through
// QtKeychain, with its plain-text fallback switched off.
//
// QtKeychain (over libsecret) does not report a missing Secret Service
// reliably: a read answers "not found", a delete succeeds and a write fails
// with a generic error. So every operation first makes sure a Secret Service
// owns its bus name, starting it by bus activation where the session offers
// that, and a failure is checked again against the bus to tell "no Secret
// Service" from the service's own failures.
class SecretServiceKeychain final : public Keychain
{
public:
    QCoro::Task<ReadResult> read(QString service, QString account) override;
    QCoro::Task<WriteResult> write(QString service, QString account, QString text) override;
    QCoro::Task<WriteResult> remove(QString service, QString account) override;

    // Whether a Secret Service runs on the session bus now (starting it by
    // bus activation when it can be). Blocking; call it on a worker.
    static bool secretServiceAvailable();
};

} // namespace solvane
