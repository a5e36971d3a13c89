#pragma once

#include "Updates/UpdateFeedConfig.h"
#include "Updates/UpdaterController.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Foundation/WallClock.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class HttpClient;
class UserDefaults;

// The result of one check, as the update window shows it.
struct UpdateCheckOutcome
{
    enum class Kind { newer, upToDate, failed, notConfigured };
    Kind kind = Kind::failed;
    QString version;        // the feed's, for newer
    QString currentVersion; // this copy's
    QString notes;          // plain text, for newer
    QUrl downloadPage;      // https, for newer
};

// Shows the outcome of a check the user asked for; `closed` runs once when
// the window goes away. Main thread.
class UpdatePresenting
{
public:
    virtual ~UpdatePresenting() = default;
    virtual void present(const UpdateCheckOutcome &outcome, std::function<void()> closed) = 0;
};

// Checks a signed feed for a newer version and tells the controller; it never
// downloads or installs anything, so the controller never reaches `ready`.
// Without a configured feed it makes no request and starts no timer. Main
// thread.
class FeedUpdateFramework final : public UpdateFramework, public std::enable_shared_from_this<FeedUpdateFramework>
{
public:
    static constexpr Duration checkInterval = std::chrono::hours(24);
    static constexpr Duration retryInterval = std::chrono::hours(1);
    static constexpr Duration checkDeadline = std::chrono::seconds(30);
    static QString lastSerialKey() { return QStringLiteral("io.solvane.app.updates.lastSerial"); }

    struct Dependencies
    {
        std::shared_ptr<HttpClient> http;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<UpdatePresenting> presenter;
        // The calendar time that feed expiry is judged against.
        std::shared_ptr<WallClock> wallClock;
    };

    FeedUpdateFramework(UpdateFeedConfig config, QString currentVersion, Dependencies dependencies);
    ~FeedUpdateFramework() override;

    void attach(UpdaterController *controller) override;
    // Runs a check and shows its outcome; without a feed, says so.
    void checkForUpdates() override;

    // One fetch of the feed and its signature, judged; never shows anything.
    QCoro::Task<UpdateCheckOutcome> check();

    const UpdateFeedConfig &config() const { return m_config; }

private:
    static QCoro::Task<> runSchedule(std::weak_ptr<FeedUpdateFramework> weak, std::shared_ptr<Clock> clock,
                                     CancellationToken stop, Duration firstDelay);
    QCoro::Task<> checkOnDemand();
    void present(const UpdateCheckOutcome &outcome);

    UpdateFeedConfig m_config;
    QString m_currentVersion;
    Dependencies m_deps;
    QPointer<UpdaterController> m_controller;
    CancellationSource m_stop;
    bool m_scheduled = false;
    bool m_onDemandRunning = false;
};

} // namespace solvane
