#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "PermissionsKit/PermissionChecking.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>

namespace solvane {

// The last known state of each permission, observable. Main thread.
//
// While the automatic refresh runs (a permission screen is on show), the
// store re-reads every status each second and whenever the application
// becomes active; nothing polls while it is stopped.
class PermissionStatusStore : public QObject
{
    Q_OBJECT
public:
    using Statuses = std::map<Permission, PermissionStatus>;

    explicit PermissionStatusStore(std::shared_ptr<PermissionChecking> checker,
                                   std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~PermissionStatusStore() override;

    const Statuses &statuses() const { return m_statuses; }
    PermissionStatus status(Permission permission) const;
    bool allAuthorized() const;

    // Re-reads every status; notifies only when something changed.
    void refresh();
    // Waits, at most `limit`, until the statuses read the desktop as it is
    // (see PermissionChecking::settle), then refreshes. Whoever decides on
    // the statuses just after start waits for this first.
    QCoro::Task<void> settle(Duration limit);
    // Asks the desktop, then refreshes; the status the checker reported.
    QCoro::Task<PermissionStatus> request(Permission permission);
    void openSystemSettings(Permission permission);

    void startAutoRefresh();
    void stopAutoRefresh();
    bool isAutoRefreshing() const { return m_poll.has_value(); }

signals:
    void statusesChanged();

private:
    static QCoro::Task<void> poll(QPointer<PermissionStatusStore> store, std::shared_ptr<Clock> clock,
                                  CancellationToken token);

    Statuses m_statuses;
    std::shared_ptr<PermissionChecking> m_checker;
    std::shared_ptr<Clock> m_clock;
    std::optional<QMetaObject::Connection> m_didBecomeActiveObserver;
    std::optional<CancellationSource> m_poll;
};

} // namespace solvane
