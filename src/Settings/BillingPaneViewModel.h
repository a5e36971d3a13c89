#pragma once

#include "Billing/BillingError.h"
#include "Billing/BillingSnapshot.h"
#include "Billing/PlanPricing.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Result.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

namespace solvane {

class ApplicationActivation;
class BillingService;
class SettingsDeepLink;
class UrlOpener;

// The plan and weekly words of the signed-in user, the Pro price, the
// checkout and billing portal, and the wait for an upgrade to land. One per
// settings window, shared by the plan pane and the upgrade modal, gone with
// the window. Main thread.
class BillingPaneViewModel : public QObject
{
    Q_OBJECT
public:
    enum class Phase { loading, loaded, failed };
    enum class UpgradeFlow { idle, awaitingCheckout, succeeded };

    struct Dependencies
    {
        std::shared_ptr<BillingService> billing;
        std::shared_ptr<UrlOpener> urlOpener;
        std::shared_ptr<Clock> clock;
        NotificationCenter *center = nullptr;
        // Optional: without one, activation never reloads.
        ApplicationActivation *activation = nullptr;
        // Optional: holds the process-wide mark of a checkout that came back
        // while no model was there to follow it.
        SettingsDeepLink *deepLink = nullptr;
    };

    static constexpr Duration defaultPollInterval = std::chrono::seconds(4);
    static constexpr int defaultMaxPollAttempts = 150;
    static constexpr Duration staleAfter = std::chrono::seconds(5);
    static constexpr Duration usageRefreshDelay = std::chrono::seconds(1);
    static constexpr Duration successAckDelay = std::chrono::seconds(10);
    // A checkout return link reloads only when no reload is under way and
    // none ended within this time: any local program can send such links, as
    // many as it likes.
    static constexpr Duration returnLinkReloadSpacing = std::chrono::seconds(5);

    static QString defaultPriceText() { return QStringLiteral("$15 per month"); }
    static QString defaultProName() { return QStringLiteral("Pro"); }
    static QString openFailedNotice() { return QStringLiteral("Couldn't open billing. Please try again."); }

    BillingPaneViewModel(Dependencies dependencies, std::optional<BillingSnapshot> initialSnapshot = std::nullopt,
                         Duration pollInterval = defaultPollInterval, int maxPollAttempts = defaultMaxPollAttempts,
                         QObject *parent = nullptr);
    ~BillingPaneViewModel() override;

    Phase phase() const { return m_phase; }
    const std::optional<BillingSnapshot> &snapshot() const { return m_snapshot; }
    const std::optional<QString> &checkoutNotice() const { return m_checkoutNotice; }
    void clearCheckoutNotice();
    bool isBusy() const { return m_isBusy; }
    UpgradeFlow upgradeFlow() const { return m_upgradeFlow; }
    // The checkout page the running wait opened, for the user to open by
    // hand when no browser came up; nothing when the wait began otherwise.
    const std::optional<QUrl> &checkoutAddress() const { return m_checkoutAddress; }
    const QString &proPriceText() const { return m_proPriceText; }
    const QString &proNameText() const { return m_proNameText; }

    bool isPro() const;
    QString usageLine() const;

    // Reloads unless a load succeeded less than 5 seconds ago.
    QCoro::Task<void> refreshOnAppear();
    // Fetches the Pro price once per model; a failure keeps the defaults.
    QCoro::Task<void> loadPricingIfNeeded();
    // Loads the snapshot. Reloads apply in the order they started: a result
    // older than one already applied is dropped.
    QCoro::Task<void> reload();
    // Opens the checkout page and waits for the plan to turn Pro. Nothing
    // while a checkout or portal request runs.
    QCoro::Task<void> startCheckout();
    // Opens the billing portal. Nothing while a request runs.
    QCoro::Task<void> openPortal();
    // Ends the success state; nothing in any other state.
    void acknowledgeUpgrade();

    // "month", "year", "week", "day", anything else unchanged.
    static QString intervalWord(const QString &interval);
    // The amount in the currency's minor units, as en_US writes it: "$15",
    // "$19.99", "¥1,500". Nothing for a currency the formatter does not know.
    static std::optional<QString> formatPrice(qint64 minorUnits, const QString &currency);
    // The sentence the modal shows for a failed checkout or portal request.
    static QString noticeFor(const BillingError &error);
    // Only web pages are opened: https, or http on a loopback host.
    static bool isOpenablePage(const QUrl &url);

signals:
    // After any change of what the views read.
    void changed();

private:
    enum class Page { checkout, portal };
    // The page handed to the browser, or nothing when there was none.
    QCoro::Task<std::optional<QUrl>> open(Page page);
    void appDidBecomeActive();
    void checkoutReturned();
    void checkoutCancelled();
    void scheduleUsageRefresh();
    void startPollingForUpgrade();
    void scheduleSuccessAutoAck();
    void resolveUpgradeFlowAfterReload();
    void setUpgradeFlow(UpgradeFlow flow);
    void clearPendingMark();
    bool isFresh() const;
    // A reload is under way or one ended within `returnLinkReloadSpacing`.
    bool reloadedLately() const;
    void startReload();

    QCoro::Task<void> poll(CancellationToken token, Duration interval, int attempts);
    QCoro::Task<void> refreshUsageLater(CancellationToken token);
    QCoro::Task<void> acknowledgeLater(CancellationToken token);

    Dependencies m_deps;
    Duration m_pollInterval;
    int m_maxPollAttempts;

    Phase m_phase = Phase::loading;
    std::optional<BillingSnapshot> m_snapshot;
    std::optional<QString> m_checkoutNotice;
    bool m_isBusy = false;
    UpgradeFlow m_upgradeFlow = UpgradeFlow::idle;
    std::optional<QUrl> m_checkoutAddress;
    QString m_proPriceText = defaultPriceText();
    QString m_proNameText = defaultProName();

    bool m_pricingLoaded = false;
    bool m_pricingInFlight = false;
    bool m_hasLoaded = false;
    std::optional<TimePoint> m_lastLoadedAt;
    // Reloads are numbered as they start; the newest success applied so far.
    quint64 m_reloadsStarted = 0;
    quint64 m_newestApplied = 0;
    int m_reloadsRunning = 0;
    // When the last reload ended, whether it succeeded or not.
    std::optional<TimePoint> m_lastReloadEndedAt;

    std::unique_ptr<CancellationSource> m_pollTask;
    std::unique_ptr<CancellationSource> m_usageRefreshTask;
    std::unique_ptr<CancellationSource> m_successAckTask;
    std::vector<ObserverToken> m_observers;
    // Cleared when the model goes; a task that resumes afterwards stops.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace solvane
