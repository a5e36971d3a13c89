#pragma once

#include "Billing/BillingService.h"
#include "Foundation/Clock.h"
#include "Foundation/Log.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <memory>
#include <optional>

namespace solvane {

class AccountTokenProvider;
class AccountUserIDProvider;
class HttpClient;

// The billing service of the hosted backend: the subscription row and the
// quota procedure through its REST interface, and the checkout, portal and
// price edge functions. Every request carries the publishable key and the
// user's access token; a 401 is retried once with a refreshed token.
class SupabaseBillingService final : public BillingService
{
public:
    // Each request fails when no data moves for this long.
    static constexpr Duration requestTimeout = std::chrono::seconds(60);

    SupabaseBillingService(std::shared_ptr<HttpClient> http, QUrl baseURL, QString anonKey,
                           std::shared_ptr<AccountTokenProvider> tokenProvider,
                           std::shared_ptr<AccountUserIDProvider> userIDProvider);

    // The local development backend (the application passes its account
    // configuration instead).
    static QUrl defaultBaseURL();
    static QString defaultAnonKey();

    QCoro::Task<Result<BillingSnapshot, BillingError>> snapshot() override;
    // Only an https page, or http on this computer, is given back; any other
    // address fails with `decoding`.
    QCoro::Task<Result<QUrl, BillingError>> startProCheckout() override;
    QCoro::Task<Result<QUrl, BillingError>> openBillingPortal() override;
    QCoro::Task<Result<PlanPricing, BillingError>> proPricing() override;

    // A subscription status text we do not know reads as `incomplete` (not
    // entitled); each such text is logged once per run.
    static SubscriptionStatus resolveStatus(const QString &text);
    // Whether a page address from the backend may be opened in the browser.
    static bool isOpenablePage(const QUrl &url);

private:
    using Query = QList<QPair<QString, QString>>;

    struct ResolvedSubscription
    {
        PlanID plan = PlanID::free;
        SubscriptionStatus status = SubscriptionStatus::active;
        std::optional<QDateTime> currentPeriodEnd;
    };
    struct ResolvedQuota
    {
        qint64 wordsUsed = 0;
        std::optional<qint64> wordLimit;
        std::optional<QDateTime> resetAt;
    };
    struct Reply
    {
        int status = 0;
        QByteArray body;
    };

    QCoro::Task<Result<ResolvedSubscription, BillingError>> fetchSubscription(QString uid);
    QCoro::Task<Result<ResolvedQuota, BillingError>> fetchQuota(QString uid);
    QCoro::Task<Result<QUrl, BillingError>> billingURL(QString path);
    QCoro::Task<Result<QByteArray, BillingError>> post(QString path, QByteArray body);
    QCoro::Task<Result<QByteArray, BillingError>> get(QString path, Query query);
    // Obtains the token, sends, and on a 401 sends once more with a
    // refreshed one.
    QCoro::Task<Result<QByteArray, BillingError>> authorised(QByteArray method, QString path, Query query,
                                                            std::optional<QByteArray> body);
    QCoro::Task<Result<QString, BillingError>> token(bool forceRefresh);
    // Builds and sends exactly one request; the status is not judged here.
    QCoro::Task<Result<Reply, BillingError>> send(QByteArray method, QString path, Query query,
                                                  std::optional<QByteArray> body, QString token);

    std::shared_ptr<HttpClient> m_http;
    QUrl m_baseURL;
    QString m_anonKey;
    std::shared_ptr<AccountTokenProvider> m_tokenProvider;
    std::shared_ptr<AccountUserIDProvider> m_userIDProvider;
};

} // namespace solvane
