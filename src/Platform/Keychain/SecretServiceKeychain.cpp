/*
 * Implements the keychain on the freedesktop Secret Service through QtKeychain jobs. Each
 * operation first waits its turn at one process-wide gate. It then checks on a worker thread that
 * the service owns its bus name, runs a single job, and suspends until that job's finished signal
 * fires a Waker. A failed job is sorted by asking the bus again. The gate pass is a local that
 * lives until the coroutine returns, so the next operation's checks begin only after this job is
 * done.
 */
#include "Platform/Keychain/SecretServiceKeychain.h"

#include "Foundation/SerialGate.h"
#include "Foundation/Waker.h"
#include "Foundation/Worker.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <qt6keychain/keychain.h>

namespace solvane {

namespace {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

// Keeps keychain operations in call order: each one waits for the checks and
// the job of the one before it.
SerialGate &gate()
{
    static SerialGate instance;
    return instance;
}

struct JobOutcome
{
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data;
};

QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, QString account)
{
    // The waker and the outcome are shared with the finished slot, so both stay alive until the
    // slot and the awaiting coroutine are done with them; the slot fills outcome before firing.
    auto waker = std::make_shared<Waker>();
    auto outcome = std::make_shared<JobOutcome>();
    // Auto-delete means the job frees itself after finishing, so nothing may touch `job` after the
    // co_await below.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(account);
    // The job itself is the connection context, so the slot disappears with the job. Only read
    // jobs carry data; write and delete leave `data` empty.
    QObject::connect(job, &QKeychain::Job::finished, job, [waker, outcome](QKeychain::Job *finished) {
        outcome->error = finished->error();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            outcome->data = read->binaryData();
        waker->fire(true);
    });
    job->start();
    WakerAwaiter awaiter(waker);
    co_await awaiter;
    co_return *outcome;
}

QCoro::Task<bool> serviceAvailable()
{
    // secretServiceAvailable makes blocking D-Bus calls, so it runs on a worker and keeps the
    // awaiting thread's event loop free.
    co_return co_await runOnWorker([] { return SecretServiceKeychain::secretServiceAvailable(); });
}

// A failed job: either the service went away (or never answered) or it
// refused the operation.
QCoro::Task<KeychainError> classifyFailure(QKeychain::Error error)
{
    const bool available = co_await serviceAvailable();
    co_return available ? KeychainError::unexpectedStatus(int32_t(error)) : KeychainError::noSecretService();
}

} // namespace

bool SecretServiceKeychain::secretServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface *busInterface = bus.interface();
    if (!busInterface)
        return false;
    // Order of checks: a registered name answers true at once. Otherwise the service is started
    // only if the bus lists it as activatable, and registration is checked once more after the
    // start.
    const QDBusReply<bool> registered = busInterface->isServiceRegistered(secretServiceName);
    if (registered.isValid() && registered.value())
        return true;
    const QDBusReply<QStringList> activatable = busInterface->call(QStringLiteral("ListActivatableNames"));
    if (!activatable.isValid() || !activatable.value().contains(secretServiceName))
        return false;
    const QDBusReply<void> started = busInterface->startService(secretServiceName);
    if (!started.isValid())
        return false;
    const QDBusReply<bool> registeredNow = busInterface->isServiceRegistered(secretServiceName);
    return registeredNow.isValid() && registeredNow.value();
}

QCoro::Task<Keychain::ReadResult> SecretServiceKeychain::read(QString service, QString account)
{
    const SerialGate::Pass pass = co_await gate().enter();
    if (!co_await serviceAvailable())
        co_return KeychainError::noSecretService();
    auto *job = new QKeychain::ReadPasswordJob(service);
    const JobOutcome outcome = co_await runJob(job, account);
    switch (outcome.error) {
    case QKeychain::NoError:
        co_return std::optional<QByteArray>(outcome.data);
    case QKeychain::EntryNotFound:
        // For a read, a missing item is a normal answer, an empty optional, and not an error.
        co_return std::optional<QByteArray>();
    default:
        co_return co_await classifyFailure(outcome.error);
    }
}

QCoro::Task<Keychain::WriteResult> SecretServiceKeychain::write(QString service, QString account, QString text)
{
    const SerialGate::Pass pass = co_await gate().enter();
    if (!co_await serviceAvailable())
        co_return KeychainError::noSecretService();
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setTextData(text);
    const JobOutcome outcome = co_await runJob(job, account);
    if (outcome.error == QKeychain::NoError)
        co_return Unit{};
    co_return co_await classifyFailure(outcome.error);
}

QCoro::Task<Keychain::WriteResult> SecretServiceKeychain::remove(QString service, QString account)
{
    const SerialGate::Pass pass = co_await gate().enter();
    if (!co_await serviceAvailable())
        co_return KeychainError::noSecretService();
    auto *job = new QKeychain::DeletePasswordJob(service);
    const JobOutcome outcome = co_await runJob(job, account);
    // Deleting an item that does not exist counts as success.
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)
        co_return Unit{};
    co_return co_await classifyFailure(outcome.error);
}

} // namespace solvane
