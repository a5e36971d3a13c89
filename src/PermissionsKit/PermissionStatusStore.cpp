/*
 * Caches the checker's status for every permission and emits statusesChanged only when a re-read
 * differs. Reads happen on construction, after settle and request, and, while auto refresh runs,
 * once per second from a clock-driven coroutine and whenever the application becomes active.
 * stopAutoRefresh, also run by the destructor, cancels the poll and drops the activation
 * connection.
 */
#include "PermissionsKit/PermissionStatusStore.h"

#include <QGuiApplication>
#include <QPointer>

namespace solvane {

PermissionStatusStore::PermissionStatusStore(std::shared_ptr<PermissionChecking> checker, std::shared_ptr<Clock> clock,
                                             QObject *parent)
    : QObject(parent)
    , m_checker(std::move(checker))
    , m_clock(std::move(clock))
{
    // No one can be connected yet, so this first change reaches no listener.
    refresh();
}

PermissionStatusStore::~PermissionStatusStore()
{
    stopAutoRefresh();
}

PermissionStatus PermissionStatusStore::status(Permission permission) const
{
    const auto it = m_statuses.find(permission);
    return it == m_statuses.end() ? PermissionStatus::notDetermined : it->second;
}

bool PermissionStatusStore::allAuthorized() const
{
    for (Permission permission : allPermissions) {
        if (status(permission) != PermissionStatus::authorized)
            return false;
    }
    return true;
}

void PermissionStatusStore::refresh()
{
    Statuses fresh;
    for (Permission permission : allPermissions)
        fresh[permission] = m_checker->status(permission);
    // Comparing whole maps keeps repeated polls silent when nothing changed.
    if (fresh == m_statuses)
        return;
    m_statuses = std::move(fresh);
    emit statusesChanged();
}

QCoro::Task<void> PermissionStatusStore::settle(Duration limit)
{
    // The guarded pointer and the copied checker let the await outlive the store: the checker
    // stays alive, and the refresh is skipped once the store is gone.
    QPointer<PermissionStatusStore> self(this);
    auto checker = m_checker;
    co_await checker->settle(limit);
    if (self)
        self->refresh();
}

QCoro::Task<PermissionStatus> PermissionStatusStore::request(Permission permission)
{
    QPointer<PermissionStatusStore> self(this);
    auto checker = m_checker;
    const PermissionStatus result = co_await checker->request(permission);
    if (self)
        self->refresh();
    co_return result;
}

void PermissionStatusStore::openSystemSettings(Permission permission)
{
    m_checker->openSystemSettings(permission);
}

void PermissionStatusStore::startAutoRefresh()
{
    // A running poll means both refresh sources are already set up.
    if (m_poll)
        return;
    // Without a GUI application only the one-second poll runs.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_didBecomeActiveObserver = connect(app, &QGuiApplication::applicationStateChanged, this,
                                            [this](Qt::ApplicationState state) {
                                                if (state == Qt::ApplicationActive)
                                                    refresh();
                                            });
    }
    m_poll.emplace();
    // poll is static and receives a guarded pointer and its own clock reference, so it never
    // touches a destroyed store.
    poll(QPointer<PermissionStatusStore>(this), m_clock, m_poll->token());
}

void PermissionStatusStore::stopAutoRefresh()
{
    if (m_didBecomeActiveObserver) {
        disconnect(*m_didBecomeActiveObserver);
        m_didBecomeActiveObserver.reset();
    }
    if (m_poll) {
        // Cancelling before dropping the source ends the sleeping coroutine's loop.
        m_poll->cancel();
        m_poll.reset();
    }
}

QCoro::Task<void> PermissionStatusStore::poll(QPointer<PermissionStatusStore> store, std::shared_ptr<Clock> clock,
                                              CancellationToken token)
{
    while (!token.isCancelled()) {
        // A sleep reporting false ends the poll.
        const bool slept = co_await clock->sleep(seconds(1), token);
        if (!slept)
            co_return;
        // Cancellation or destruction of the store during the sleep is checked again before
        // refreshing.
        if (token.isCancelled() || !store)
            co_return;
        store->refresh();
    }
}

} // namespace solvane
